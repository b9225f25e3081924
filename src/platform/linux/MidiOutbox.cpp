/*
 * Sends MIDI messages through a fixed ring and keeps the newest value of control changes that
 * cannot enter it. Once something is held, push() bypasses the ring until flush() has emptied the
 * map.
 */
#include "platform/linux/MidiOutbox.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kadenzo {

namespace {

bool isControlChange(std::span<const std::uint8_t> packet) {
  return packet.size() == 3 && (packet[0] & 0xF0) == 0xB0 && packet[1] < 0x80 && packet[2] < 0x80;
}

}  // namespace

MidiOutbox::Pushed MidiOutbox::push(std::span<const std::uint8_t> packet) {
  if (held_.empty() && ring_.push(packet)) return Pushed::queued;
  // Also reached while the ring has room but something is held; a note pushed then is dropped.
  if (!isControlChange(packet)) return Pushed::dropped;
  // For B2 07 64 the key is 0xB207 and the held value 0x64.
  const auto key = static_cast<std::uint16_t>((packet[0] << 8) | packet[1]);
  held_[key] = Held{packet[2], nextOrder_++};
  return Pushed::held;
}

bool MidiOutbox::flush() {
  if (held_.empty()) return true;
  std::vector<std::pair<std::uint64_t, std::uint16_t>> byOrder;
  byOrder.reserve(held_.size());
  for (const auto& [key, held] : held_) byOrder.emplace_back(held.order, key);
  std::sort(byOrder.begin(), byOrder.end());
  for (const auto& [order, key] : byOrder) {
    const std::array<std::uint8_t, 3> message = {static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key & 0xFF),
                                                 held_[key].value};
    // This entry and the later ones stay held for the next flush().
    if (!ring_.push(message)) return false;
    held_.erase(key);
  }
  return true;
}

}  // namespace kadenzo
