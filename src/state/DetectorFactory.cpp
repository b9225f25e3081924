/*
 * Wires the live and the simulated detector into two closures that create a new detector only when
 * called.
 */
#include "state/DetectorFactory.h"

#include <utility>

#include "detection/KeyDetectionEngine.h"
#include "detection/SimulatedKeyDetector.h"

namespace kadenzo {

DetectorFactory DetectorFactory::standard(runtime::MainQueue& mainQueue, runtime::Clock& clock,
                                          CaptureFactory makeCapture) {
  DetectorFactory factory;
  // The closure owns makeCapture and passes it on without moving it, so every later call can use
  // it again.
  factory.makeLive = [&mainQueue, &clock, makeCapture = std::move(makeCapture)](DetectionMode mode) {
    return std::shared_ptr<KeyDetectorProtocol>(KeyDetectionEngine::create(mode, mainQueue, clock, makeCapture));
  };
  factory.makeDemo = [&mainQueue, &clock] {
    return std::shared_ptr<KeyDetectorProtocol>(SimulatedKeyDetector::create(mainQueue, clock));
  };
  return factory;
}

}  // namespace kadenzo
