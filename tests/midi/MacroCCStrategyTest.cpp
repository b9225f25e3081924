/*
 * Drives key and intensity values through the controller down to raw MIDI bytes, which a fake
 * backend records. In the key tests the strategy's repeats and the packet times share one manual
 * clock, so later sends appear only when a test advances the queue. The usual path is send, take
 * the packets, advance, take again; taking also empties the record, so each expectation covers
 * only what went out since the last take. What the strategy remembers from earlier sends decides
 * what the next one transmits, which makes the order of calls matter. The intensity test needs no
 * queue, because its single send is immediate.
 */
#include "midi/MacroCCStrategy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/IntensityOutputController.h"
#include "midi/MIDIController.h"
#include "runtime/ManualMainQueue.h"
#include "support/FakeMidiBackend.h"
#include "support/TestKeys.h"

namespace kadenzo {
namespace {

using std::chrono::milliseconds;
using testing::FakeMidiBackend;
using Bytes = std::vector<std::uint8_t>;

// The queue is built on the clock, and the strategy is given both the controller and the queue, so
// the members must stay declared in this order. It also means the strategy is destroyed before
// them.
class MacroCCStrategyTest : public ::testing::Test {
 protected:
  MacroCCStrategyTest() {
    // The backend gets the same clock as the queue, so a packet's time can be compared with the
    // moment of the send.
    auto backend = std::make_unique<FakeMidiBackend>(&clock);
    // The plain pointer is taken before ownership moves to the controller, and is valid only as
    // long as the controller lives.
    fake = backend.get();
    midi = std::make_unique<MIDIController>(std::move(backend));
    midi->onEvent = [this](const std::string& e) { events.push_back(e); };
    midi->start("Kadenzo");
    // Events raised by the start are dropped, so a test sees only its own.
    events.clear();
    strategy = std::make_unique<MacroCCStrategy>(*midi, queue, [this](const std::string& l) { logLines.push_back(l); });
    // With broadcast off a key gives one packet per controller, on the mapping's channel, instead
    // of sixteen.
    strategy->setBroadcastAllChannels(false);
  }

  // Packets sent so far, then forgotten.
  std::vector<Bytes> takePackets() {
    // The bytes are read first, since clearing removes the packets they come from.
    auto out = fake->packetBytes();
    fake->packets.clear();
    return out;
  }

  runtime::ManualClock clock;
  runtime::ManualMainQueue queue{clock};
  FakeMidiBackend* fake = nullptr;
  std::unique_ptr<MIDIController> midi;
  std::unique_ptr<MacroCCStrategy> strategy;
  std::vector<std::string> logLines;
  std::vector<std::string> events;
  MIDIMapping mapping;  // the defaults: Root CC 20, Scale CC 22, channel 1, 2 sends 25 ms apart
};

// Channel 1 is the status byte 0xB0. A gives Root 104 and minor gives Scale 127, Root first.
TEST_F(MacroCCStrategyTest, AKeyGoesOutAsRootAndScaleWithRepeatsAndOneLogLine) {
  strategy->send(kAMinor, mapping, false);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}, {0xB0, 22, 127}}));
  EXPECT_EQ(logLines, (std::vector<std::string>{"宏控制 → A Minor：Root CC#20=104 / Scale CC#22=127"}));

  // 24 ms is one short of the default gap, so the next millisecond must release the repeat.
  queue.advance(milliseconds(24));
  EXPECT_TRUE(takePackets().empty());
  queue.advance(milliseconds(1));
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}, {0xB0, 22, 127}}));
  queue.advance(milliseconds(1000));
  EXPECT_TRUE(takePackets().empty()) << "two sends in all";

  strategy->send(kAMinor, mapping, false);
  // resendLast() goes through the same comparison with the remembered values, so it is silent here
  // too.
  strategy->resendLast();
  queue.advance(milliseconds(1000));
  EXPECT_TRUE(takePackets().empty()) << "nothing changed, nothing sent";
  EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(MacroCCStrategyTest, OnlyChangedValuesGoOutAndTheLabelFollowsSendScale) {
  // The queue is not advanced in this test, so the repeats stay pending and every packet seen is a
  // first send.
  strategy->send(kAMinor, mapping, false);
  takePackets();
  // Both keys are minor, so Scale stays at 127 and only Root moves, from 104 to 0.
  strategy->send(kCMinor, mapping, false);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 0}}));
  EXPECT_EQ(logLines.back(), "宏控制 → C Minor：Root CC#20=0");

  // Now Root stays at 0 and only Scale moves, from 127 to 64. The label still names the whole key.
  strategy->send(KeySignature{PitchClass::C, KeyMode::major}, mapping, false);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 22, 64}}));
  EXPECT_EQ(logLines.back(), "宏控制 → C Major：Scale CC#22=64");

  MIDIMapping rootOnly = mapping;
  rootOnly.macro.sendScale = false;
  // The reset drops the remembered Scale 64, so the empty value checked below shows that a
  // Root-only send stores none.
  strategy->reset();
  strategy->send(kAMinor, rootOnly, false);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}}));
  EXPECT_EQ(logLines.back(), "宏控制 → A：Root CC#20=104");
  EXPECT_EQ(strategy->lastScaleSent(), std::nullopt) << "no Scale sent, none remembered";
  EXPECT_EQ(logLines.size(), 4u);
}

TEST_F(MacroCCStrategyTest, RepeatsFollowCountAndGapWithAFiveMillisecondFloor) {
  struct Case {
    int count, gapMs;
    std::vector<double> atMs;
  };
  // The count includes the first send, which goes out at once even for a count of 0. Gaps of 2 and
  // -10 are both raised to 5 ms, so three sends fall at 0, 5 and 10.
  const std::vector<Case> cases = {
      {3, 2, {0, 5, 10}},
      {3, 40, {0, 40, 80}},
      {0, 25, {0}},
      {1, 25, {0}},
      {2, -10, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " × " + std::to_string(c.gapMs) + " ms");
    MIDIMapping m = mapping;
    m.macro.repeatCount = c.count;
    m.macro.repeatGapMs = c.gapMs;
    // Without Scale each transmission is one packet, so packets and times match one to one.
    m.macro.sendScale = false;
    const runtime::MonotonicTime sentAt = clock.monotonicNow();
    // Forced, because every case sends the same Root 104 and would otherwise count as unchanged
    // after the first.
    strategy->send(kAMinor, m, true);
    // Longer than the latest repeat, at 80 ms, so nothing runs over into the next case.
    queue.advance(milliseconds(500));
    std::vector<double> at;
    for (const auto& p : fake->packets) at.push_back(std::chrono::duration<double, std::milli>(p.at - sentAt).count());
    EXPECT_EQ(at, c.atMs);
    fake->packets.clear();
  }
}

TEST_F(MacroCCStrategyTest, ScheduledRepeatsOutliveResetAndKeyChangesButNotTheStrategy) {
  strategy->send(kAMinor, mapping, false);
  strategy->reset();
  strategy->send(kCMinor, mapping, false);
  takePackets();
  // No time passed between the two sends, so both sets of repeats fall due together and run in the
  // order they were scheduled.
  queue.advance(milliseconds(25));
  // The A minor repeats keep the values captured when they were scheduled; C minor's Root and
  // Scale repeats follow (after the reset both counted as changed).
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}, {0xB0, 22, 127}, {0xB0, 20, 0}, {0xB0, 22, 127}}));

  strategy->send(kAMinor, mapping, false);
  takePackets();
  // This destroys the strategy, unlike strategy->reset(), which only clears what it remembers. The
  // repeat scheduled above is still in the queue and must send nothing when its time comes.
  strategy.reset();
  queue.advance(milliseconds(100));
  EXPECT_TRUE(takePackets().empty());
}

TEST_F(MacroCCStrategyTest, ForceSendsEverythingAgainAndResetForgetsTheKey) {
  strategy->send(kAMinor, mapping, false);
  takePackets();
  // Force skips the comparison with the remembered values, and so logs a second line for the same
  // key.
  strategy->send(kAMinor, mapping, true);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}, {0xB0, 22, 127}}));
  EXPECT_EQ(logLines.size(), 2u);

  strategy->reset();
  EXPECT_EQ(strategy->lastKey(), std::nullopt);
  EXPECT_EQ(strategy->lastMapping(), std::nullopt);
  // Repeats survive the reset, so they are run out first; anything taken later could only come
  // from resendLast().
  queue.advance(milliseconds(100));
  takePackets();
  strategy->resendLast();
  EXPECT_TRUE(takePackets().empty());
  EXPECT_EQ(logLines.size(), 2u);
}

TEST_F(MacroCCStrategyTest, OverridesAndScaleValuesAreClampedToMidiRange) {
  struct Case {
    const char* name;
    std::map<std::string, int> overrides;
    int majorValue, minorValue;
    int root, scale;  // for A minor
  };
  // Overrides are keyed by the pitch class number as text, so "9" is A and "10" leaves it alone.
  // An override of 130 becomes 127, -4 becomes 0, and a minor value of -1 gives Scale 0.
  const std::vector<Case> cases = {
      {"formula", {}, 64, 127, 104, 127},
      {"override above range", {{"9", 130}}, 64, 127, 127, 127},
      {"override below range", {{"9", -4}}, 64, 127, 0, 127},
      {"override of another pitch class", {{"10", 3}}, 64, 127, 104, 127},
      {"scale values clamped", {}, 300, -1, 104, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MIDIMapping m = mapping;
    m.macro.rootOverrides = c.overrides;
    m.macro.majorValue = c.majorValue;
    m.macro.minorValue = c.minorValue;
    EXPECT_EQ(MacroCCStrategy::rootValue(PitchClass::A, m.macro), c.root);
    EXPECT_EQ(MacroCCStrategy::scaleValue(KeyMode::minor, m.macro), c.scale);
    // Forced, since neighbouring cases share values; Scale 127 would be left out from the second
    // case on.
    strategy->send(kAMinor, m, true);
    EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, static_cast<std::uint8_t>(c.root)},
                                                 {0xB0, 22, static_cast<std::uint8_t>(c.scale)}}));
    // The repeats are run out and dropped so that they do not appear among the next case's
    // packets.
    queue.advance(milliseconds(100));
    takePackets();
  }
}

TEST_F(MacroCCStrategyTest, KeyMessagesUseTheChannelRuleAndDirectSendsLeaveNoTrace) {
  struct Case {
    bool broadcast;
    int channel;
    std::vector<std::uint8_t> statuses;
  };
  std::vector<std::uint8_t> all;
  for (std::uint8_t c = 0; c < 16; ++c) all.push_back(static_cast<std::uint8_t>(0xB0 + c));
  // Broadcast ignores the configured channel. Otherwise channel 3 gives 0xB2, while 0 and 40 are
  // clamped to channels 1 and 16, hence 0xB0 and 0xBF.
  const std::vector<Case> cases = {
      {true, 5, all}, {false, 3, {0xB2}}, {false, 0, {0xB0}}, {false, 40, {0xBF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.broadcast) + "/" + std::to_string(c.channel));
    strategy->setBroadcastAllChannels(c.broadcast);
    MacroControlConfig config;
    config.channel = c.channel;
    strategy->sendDirect(21, 300, config);
    // Time passes before the packets are taken, so a repeat would show up as an extra status.
    queue.advance(milliseconds(100));
    std::vector<std::uint8_t> statuses;
    for (const auto& p : takePackets()) {
      // The expected packet borrows its own status byte, so this line checks only the controller
      // and the value clamped from 300; the statuses are compared as a whole below.
      EXPECT_EQ(p, (Bytes{p[0], 21, 127}));
      statuses.push_back(p[0]);
    }
    EXPECT_EQ(statuses, c.statuses) << "one send each, no repeats";
  }
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(strategy->lastRootSent(), std::nullopt);
  EXPECT_EQ(strategy->lastKey(), std::nullopt);
}

// A value that did not go out (the source not ready, the service refused it) is neither logged
// nor remembered as sent, so the next transmission sends it, with its repeats.
TEST_F(MacroCCStrategyTest, AValueThatDidNotGoOutIsNeitherLoggedNorRememberedAndGoesOutNextTime) {
  struct Case {
    const char* name;
    std::function<void()> block;
    std::function<void()> unblock;
  };
  const std::vector<Case> cases = {
      {"source not ready", [&] { midi->stop(); }, [&] { midi->start("Kadenzo"); }},
      {"refused by the service", [&] { fake->failInject = MidiStatus::failure(-32, "jack_midi_event_write"); },
       [&] { fake->failInject.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended with 104 remembered as sent, which would make this send count as
    // unchanged.
    strategy->reset();
    logLines.clear();
    c.block();
    strategy->send(kAMinor, mapping, false);
    // Time runs while sending is still blocked, so the four packets expected later can only come
    // from resendLast().
    queue.advance(milliseconds(100));
    takePackets();
    // The message is evaluated only on failure, so front() is not reached while the list is empty.
    EXPECT_TRUE(logLines.empty()) << logLines.front();
    EXPECT_EQ(strategy->lastRootSent(), std::nullopt);
    EXPECT_EQ(strategy->lastScaleSent(), std::nullopt);
    EXPECT_EQ(strategy->lastKey(), kAMinor) << "the key to send is kept";

    c.unblock();
    takePackets();
    strategy->resendLast();
    queue.advance(milliseconds(100));
    // Root and Scale at once, then the pair again as the repeat, with a single log line for both.
    EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0xB0, 20, 104}, {0xB0, 22, 127}, {0xB0, 20, 104}, {0xB0, 22, 127}}));
    EXPECT_EQ(logLines, (std::vector<std::string>{"宏控制 → A Minor：Root CC#20=104 / Scale CC#22=127"}));
    EXPECT_EQ(strategy->lastRootSent(), 104);
  }
}

TEST(IntensityOutputControllerTest, SendsOneClampedValueOnTheIntensityChannel) {
  struct Case {
    int value, channel;
    bool broadcast;
    std::vector<Bytes> packets;
  };
  std::vector<Bytes> everyChannel;
  for (std::uint8_t c = 0; c < 16; ++c) everyChannel.push_back({static_cast<std::uint8_t>(0xB0 + c), 24, 64});
  // The value is clamped to 0 to 127 and the channel to 1 to 16: 200 on channel 2 gives 127 with
  // 0xB1, and channels 99 and -3 end at 0xBF and 0xB0. Broadcast sends the value once on each
  // channel.
  const std::vector<Case> cases = {
      {200, 2, false, {{0xB1, 24, 127}}},
      {-5, 99, false, {{0xBF, 24, 0}}},
      {10, -3, false, {{0xB0, 24, 10}}},
      {64, 2, true, everyChannel},
  };
  auto backend = std::make_unique<FakeMidiBackend>();
  // Moving the pointer into the controller does not move the object, so this reference holds while
  // the controller lives.
  FakeMidiBackend& fake = *backend;
  MIDIController midi(std::move(backend));
  midi.start("Kadenzo");
  IntensityOutputController intensity(midi);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.value, c.channel, c.broadcast}));
    fake.packets.clear();
    IntensityMapping m;
    m.channel = c.channel;
    intensity.send(c.value, m, c.broadcast);
    EXPECT_EQ(fake.packetBytes(), c.packets);
  }
}

}  // namespace
}  // namespace kadenzo
