#pragma once

#include "models/MIDIMapping.h"

namespace kadenzo {

class MIDIController;

// Sends the intensity control change: one message, no repeats, no memory, no log.
//
// Threads: main thread only. `midi` must outlive the controller.
class IntensityOutputController final {
 public:
  explicit IntensityOutputController(MIDIController& midi) : midi_(midi) {}

  // `value` (clamped to 0...127) on `mapping.ccNumber`, on all 16 channels when `broadcast` is set,
  // else on the mapping's channel clamped to 1...16. Callers convert percent with
  // IntensityMapping::ccValue or pass raw values.
  void send(int value, const IntensityMapping& mapping, bool broadcast);

 private:
  MIDIController& midi_;
};

}  // namespace kadenzo
