#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "platform/linux/MidiPacketRing.h"

namespace kadenzo {

// The way of one source's MIDI messages from the main thread to an audio callback: the packet
// queue, and behind it the control changes held back while the queue is full (the callback stands
// still). A control change that does not fit is held as the newest value of its (channel,
// controller); everything pushed after it is held too, so that nothing overtakes it, until flush()
// has moved all that is held into the queue, in the order of the last changes. Control changes are
// state, so the newest value of each is all a receiver needs; other messages that do not fit are
// dropped.
//
// Threads: push(), flush(), clearHeld() and holding() on the producer thread; the queue's consumer
// side (ring().front(), ring().pop()) on the consumer.
class MidiOutbox {
 public:
  enum class Pushed { queued, held, dropped };

  Pushed push(std::span<const std::uint8_t> packet);
  // Moves held control changes into the queue while it has room; true when nothing is held any more.
  bool flush();
  [[nodiscard]] bool holding() const { return !held_.empty(); }
  // Forgets what is held (the receiver went with the server).
  void clearHeld() { held_.clear(); }

  [[nodiscard]] MidiPacketRing& ring() { return ring_; }

 private:
  struct Held {
    std::uint8_t value = 0;
    std::uint64_t order = 0;  // of the last change
  };

  MidiPacketRing ring_;
  // Producer thread only; keyed by status byte (channel) and controller.
  std::map<std::uint16_t, Held> held_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace kadenzo
