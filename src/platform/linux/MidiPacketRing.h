#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kadenzo {

// A fixed queue of MIDI packets from one producer thread to one consumer thread (the main thread
// to an audio callback). Neither side locks or allocates.
//
// Threads: push() on the producer only; front() and pop() on the consumer only; empty() anywhere.
class MidiPacketRing {
 public:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::size_t kMaxBytes = 64;

  struct Packet {
    std::uint8_t size = 0;
    std::array<std::uint8_t, kMaxBytes> bytes{};

    [[nodiscard]] std::span<const std::uint8_t> data() const { return {bytes.data(), size}; }
  };

  // False when the queue is full. Bytes beyond kMaxBytes are cut.
  bool push(std::span<const std::uint8_t> packet) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    Packet& slot = slots_[tail % kCapacity];
    slot.size = static_cast<std::uint8_t>(packet.size() < kMaxBytes ? packet.size() : kMaxBytes);
    for (std::size_t i = 0; i < slot.size; ++i) slot.bytes[i] = packet[i];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // The oldest packet, or null when the queue is empty. Valid until pop().
  [[nodiscard]] const Packet* front() const {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head % kCapacity];
  }

  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  [[nodiscard]] bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<Packet, kCapacity> slots_{};
  alignas(64) std::atomic<std::size_t> head_{0};  // next packet to read; written by the consumer
  alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to write; written by the producer
};

}  // namespace kadenzo
