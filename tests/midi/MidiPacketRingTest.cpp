/*
 * Tests a bounded packet queue at its limits on one thread, then with one thread pushing while
 * another pops. The reader looks at the front packet in place, copies it and only then pops. A
 * push into a full queue returns false and leaves the retry to the writer.
 */
#include "platform/linux/MidiPacketRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kadenzo {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MidiPacketRingTest, HoldsUpToItsCapacityAndCutsLongPackets) {
  auto ring = std::make_unique<MidiPacketRing>();
  EXPECT_TRUE(ring->empty());
  EXPECT_EQ(ring->front(), nullptr);
  // Longer than kMaxBytes, so the size read back shows the cut.
  const Bytes longPacket(100, 0x7F);
  for (std::size_t i = 0; i < MidiPacketRing::kCapacity; ++i) ASSERT_TRUE(ring->push(longPacket));
  EXPECT_FALSE(ring->push(Bytes{0xB0, 1, 2})) << "full";
  const MidiPacketRing::Packet* first = ring->front();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->data().size(), MidiPacketRing::kMaxBytes);
  ring->pop();
  EXPECT_TRUE(ring->push(Bytes{0xB0, 1, 2})) << "room again after one pop";
}

// The main thread feeds an audio thread: every packet arrives once, whole and in order.
TEST(MidiPacketRingTest, PacketsCrossThreadsWholeAndInOrder) {
  constexpr int kPackets = 20000;
  auto ring = std::make_unique<MidiPacketRing>();
  auto packetFor = [](int n) {
    // Lengths run from 1 to 64 and the bytes count up from n, so a lost, mixed or reordered packet
    // differs from its neighbours.
    Bytes p(static_cast<std::size_t>(1 + n % 64));
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((n + static_cast<int>(i)) & 0x7F);
    return p;
  };

  std::vector<Bytes> received;
  received.reserve(kPackets);
  std::thread consumer([&] {
    while (static_cast<int>(received.size()) < kPackets) {
      if (const auto* packet = ring->front()) {
        // Copied before the pop, which gives the slot back to the producer.
        const auto data = packet->data();
        received.emplace_back(data.begin(), data.end());
        ring->pop();
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int n = 0; n < kPackets; ++n) {
    const Bytes p = packetFor(n);
    while (!ring->push(p)) std::this_thread::yield();
  }
  // After the join only this thread touches the received packets.
  consumer.join();

  ASSERT_EQ(received.size(), static_cast<std::size_t>(kPackets));
  for (int n = 0; n < kPackets; ++n) {
    if (received[static_cast<std::size_t>(n)] != packetFor(n)) {
      FAIL() << "packet " << n << " differs";
    }
  }
  EXPECT_TRUE(ring->empty());
}

}  // namespace
}  // namespace kadenzo
