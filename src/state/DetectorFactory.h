#pragma once

#include <functional>
#include <memory>

#include "detection/AudioCapturing.h"
#include "detection/KeyDetectorProtocol.h"
#include "models/Status.h"

namespace kadenzo {

namespace runtime {
class Clock;
class MainQueue;
}  // namespace runtime

// Makes the detectors the application state runs: the live detector (the detection engine on
// captured audio) and the demonstration detector. Each call makes a new, not yet started detector;
// a function that is not set, or returns none, leaves the state without a detector.
//
// Threads: called on the main thread.
struct DetectorFactory {
  std::function<std::shared_ptr<KeyDetectorProtocol>(DetectionMode initialMode)> makeLive;
  std::function<std::shared_ptr<KeyDetectorProtocol>()> makeDemo;

  // The detection engine over the capture sources of `makeCapture`, and the simulated detector.
  // `mainQueue` and `clock` must outlive every detector made.
  [[nodiscard]] static DetectorFactory standard(runtime::MainQueue& mainQueue, runtime::Clock& clock,
                                                CaptureFactory makeCapture);
};

}  // namespace kadenzo
