#include "platform/linux/MidiOutbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kadenzo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes what the queue holds, as the audio callback does.
std::vector<Bytes> drain(MidiPacketRing& ring, std::size_t most = MidiPacketRing::kCapacity) {
  std::vector<Bytes> out;
  while (out.size() < most) {
    const MidiPacketRing::Packet* packet = ring.front();
    if (packet == nullptr) break;
    out.emplace_back(packet->data().begin(), packet->data().end());
    ring.pop();
  }
  return out;
}

Bytes cc(int channel, int controller, int value) {
  return {static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(controller),
          static_cast<std::uint8_t>(value)};
}

// The queue fills while the consumer stands still: each (channel, controller) keeps its newest
// value, nothing overtakes what is held, and flush() delivers what is held after the rest, in the
// order of the last changes, as far as the queue has room.
TEST(MidiOutboxTest, AFullQueueHoldsTheNewestValueOfEachControllerUntilThereIsRoom) {
  auto outbox = std::make_unique<MidiOutbox>();
  for (std::size_t i = 0; i < MidiPacketRing::kCapacity; ++i) {
    ASSERT_EQ(outbox->push(cc(0, 1, static_cast<int>(i % 128))), MidiOutbox::Pushed::queued);
  }
  EXPECT_FALSE(outbox->holding());
  EXPECT_EQ(outbox->push(cc(0, 24, 80)), MidiOutbox::Pushed::held);
  EXPECT_EQ(outbox->push(cc(1, 24, 80)), MidiOutbox::Pushed::held);
  EXPECT_EQ(outbox->push(cc(0, 20, 23)), MidiOutbox::Pushed::held);
  EXPECT_EQ(outbox->push(cc(0, 24, 10)), MidiOutbox::Pushed::held) << "newer value, same controller";
  EXPECT_EQ(outbox->push(Bytes{0x90, 60, 100}), MidiOutbox::Pushed::dropped) << "only control changes are held";
  EXPECT_TRUE(outbox->holding());
  EXPECT_FALSE(outbox->flush()) << "no room yet";

  // Two packets taken: room for two of the three held values.
  EXPECT_EQ(drain(outbox->ring(), 2).size(), 2u);
  EXPECT_FALSE(outbox->flush());
  EXPECT_EQ(outbox->push(cc(0, 20, 127)), MidiOutbox::Pushed::held) << "held while anything is held";
  drain(outbox->ring(), MidiPacketRing::kCapacity - 2);
  EXPECT_EQ(drain(outbox->ring()), (std::vector<Bytes>{cc(1, 24, 80), cc(0, 20, 23)}));

  EXPECT_TRUE(outbox->flush());
  EXPECT_FALSE(outbox->holding());
  EXPECT_EQ(drain(outbox->ring()), (std::vector<Bytes>{cc(0, 24, 10), cc(0, 20, 127)}));
  EXPECT_EQ(outbox->push(cc(0, 20, 1)), MidiOutbox::Pushed::queued) << "queued again once nothing is held";

  EXPECT_EQ(drain(outbox->ring()).size(), 1u);
  for (std::size_t i = 0; i < MidiPacketRing::kCapacity; ++i) outbox->push(cc(2, 7, 1));
  EXPECT_EQ(outbox->push(cc(2, 7, 2)), MidiOutbox::Pushed::held);
  outbox->clearHeld();
  EXPECT_FALSE(outbox->holding());
}

}  // namespace
}  // namespace kadenzo
