#pragma once

#include "models/KeySignature.h"
#include "models/MIDIMapping.h"

namespace kadenzo {

// Carries a key to the plug-in over MIDI.
//
// Threads: main thread only.
class KeyOutputStrategy {
 public:
  virtual ~KeyOutputStrategy() = default;

  // Remembers `key` and `mapping` and sends what differs from the last values sent; `force` first
  // forgets the sent values, so everything goes out again. A value that did not go out is not
  // remembered as sent. True when everything to send went out.
  virtual bool send(const KeySignature& key, const MIDIMapping& mapping, bool force) = 0;
  // Sends the remembered key with the remembered mapping (changed values only); nothing when none.
  // True when it sent something and all of it went out.
  virtual bool resendLast() = 0;
  // Forgets the key, the mapping and the sent values.
  virtual void reset() = 0;
};

}  // namespace kadenzo
