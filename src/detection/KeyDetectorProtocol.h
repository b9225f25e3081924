#pragma once

#include <memory>
#include <string>

#include "models/KeyResult.h"
#include "models/SongIdentity.h"
#include "models/Status.h"

namespace kadenzo {

class KeyDetectorDelegate;

// A key detector as its owner sees it: the detection engine on live audio, or the simulated
// detector of demonstration mode.
//
// Threads: every operation is called on the main thread. The owner builds a detector, sets the
// delegate, calls setMode() with the stored mode and then startDetection().
class KeyDetectorProtocol {
 public:
  virtual ~KeyDetectorProtocol() = default;

  // The receiver of the detector's reports, held weakly: once it is gone, reports are dropped.
  virtual void setDelegate(std::weak_ptr<KeyDetectorDelegate> delegate) = 0;
  [[nodiscard]] virtual std::weak_ptr<KeyDetectorDelegate> delegate() const = 0;

  [[nodiscard]] virtual DetectorState state() const = 0;
  [[nodiscard]] virtual DetectionMode mode() const = 0;

  // (Re)starts from scratch.
  virtual void startDetection() = 0;
  // Stops and becomes idle.
  virtual void stopDetection() = 0;
  // Stops capturing and becomes paused.
  virtual void pauseDetection() = 0;
  // Continues after a pause; the same as startDetection().
  virtual void resumeDetection() = 0;
  // Switches the capture mode.
  virtual void setMode(DetectionMode mode) = 0;
};

// Receives a detector's reports. Every call is made on the main thread, with the reporting
// detector as first argument.
class KeyDetectorDelegate {
 public:
  virtual ~KeyDetectorDelegate() = default;

  // Every state change, in order.
  virtual void keyDetectorDidChangeState(KeyDetectorProtocol& detector, DetectorState state) = 0;
  // A song the detector knows by itself (only the simulated detector has one).
  virtual void keyDetectorDidUpdateIdentity(KeyDetectorProtocol& detector, const SongIdentity& identity) = 0;
  // One key estimate (source ai).
  virtual void keyDetectorDidDetect(KeyDetectorProtocol& detector, const KeyResult& result) = 0;
  // A text for the user: capture errors and the fall-back notice.
  virtual void keyDetectorDidEmitMessage(KeyDetectorProtocol& detector, const std::string& message) = 0;
};

}  // namespace kadenzo
