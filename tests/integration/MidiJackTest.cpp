#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "midi/MIDIController.h"
#include "midi/MacroCCStrategy.h"
#include "platform/linux/JackMidiBackend.h"
#include "platform/linux/LinuxMidiBackend.h"
#include "runtime/EventLoop.h"
#include "support/AlsaSeqDump.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"

namespace kadenzo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;

std::vector<Bytes> allNotesOff() {
  std::vector<Bytes> out;
  for (std::uint8_t c = 0; c < 16; ++c) out.push_back({static_cast<std::uint8_t>(0xB0 + c), 123, 0});
  return out;
}

class MidiJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = testing::JackServer::start(&error);
    ASSERT_TRUE(server) << error;
    server->exportName();
  }

  std::unique_ptr<testing::JackServer> server;
  runtime::EventLoop loop;
};

// A key, a key change and a stop, as jack_midi_dump connected to our port prints them.
TEST_F(MidiJackTest, KeyChangesRepeatsAndAllNotesOffReachAJackReceiver) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  midi.start("Kadenzo");
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();
  EXPECT_EQ(events, (std::vector<std::string>{"虚拟 MIDI 源已创建：Kadenzo"}));
  const std::string ourPort = std::string(MIDIController::kClientName) + ":Kadenzo";
  std::string error;
  ASSERT_TRUE(server->waitForPort(ourPort, true, &error)) << error;

  auto dump = testing::JackMidiDump::start(*server, "dump-" + server->name(), &error);
  ASSERT_TRUE(dump) << error;
  ASSERT_TRUE(server->connect(ourPort, dump->inputPort(), &error)) << error;

  MacroCCStrategy strategy(midi, loop, {});
  strategy.setBroadcastAllChannels(false);
  MIDIMapping mapping;  // Root CC 20, Scale CC 22, channel 1, each value sent twice 25 ms apart
  auto received = [&](std::size_t n) {
    return loop.runUntil([&] { return dump->messages().size() >= n; }, seconds(10));
  };
  auto report = [&] {
    return "MIDI state: " + midi.state().message() + "\nreceiver:\n" + dump->logText() + "\njackd:\n" +
           server->logText();
  };

  strategy.send(KeySignature{PitchClass::A, KeyMode::minor}, mapping, false);
  ASSERT_TRUE(received(4)) << report();
  strategy.send(KeySignature{PitchClass::C, KeyMode::minor}, mapping, false);
  ASSERT_TRUE(received(6)) << report();
  midi.stop();
  ASSERT_TRUE(received(22)) << report();

  std::vector<Bytes> expected = {{0xB0, 20, 104}, {0xB0, 22, 127}, {0xB0, 20, 104},
                                 {0xB0, 22, 127}, {0xB0, 20, 0},   {0xB0, 20, 0}};
  const auto off = allNotesOff();
  expected.insert(expected.end(), off.begin(), off.end());
  EXPECT_EQ(dump->messages(), expected);
  EXPECT_TRUE(server->waitForPort(ourPort, false, &error)) << "the port goes with the stop: " << error;
}

// A server that goes away leaves a clear failure, and the stop still completes.
TEST_F(MidiJackTest, AServerThatGoesAwayTurnsSendsIntoFailures) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  midi.start("Kadenzo");
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();

  server->stop();
  // JACK tells the client on one of its own threads. Until then sends are queued (and fail with
  // -105 once the queue is full, as no cycle takes them); after that they fail with -32.
  const auto serverGone = MIDIController::State::failed("发送失败 (-32)");
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        midi.sendCC(20, 1, 1);
        return midi.state() == serverGone;
      },
      std::chrono::milliseconds(20000)))
      << midi.state().message();
  EXPECT_EQ(events.back(), "⚠️ jack_midi_event_write 失败: -32；JACK 服务已停止");
  EXPECT_TRUE(midi.isReady());

  midi.stop();
  EXPECT_FALSE(midi.isReady());
  EXPECT_EQ(midi.state(), MIDIController::State::idle());
}

// The server crashes and a new one starts under its name: the source is made again by itself, and
// a receiver connected to it gets what is sent from then on.
TEST_F(MidiJackTest, ASourceLostWithItsServerIsMadeAgainWhenAServerIsBack) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  int restored = 0;
  midi.onRestored = [&] { ++restored; };
  midi.start("Kadenzo");
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();

  server->kill();
  // Noticed without a send.
  ASSERT_TRUE(loop.runUntil([&] { return !midi.isReady(); }, seconds(20)));
  EXPECT_EQ(midi.state(), MIDIController::State::failed("虚拟 MIDI 源已断开（JACK 服务已停止），正在自动重连"));

  std::string error;
  ASSERT_TRUE(server->restart(&error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(20))) << midi.state().message();
  EXPECT_EQ(midi.state(), MIDIController::State::connected());
  EXPECT_EQ(restored, 1);

  const std::string ourPort = std::string(MIDIController::kClientName) + ":Kadenzo";
  ASSERT_TRUE(server->waitForPort(ourPort, true, &error)) << error;
  auto dump = testing::JackMidiDump::start(*server, "dump-" + server->name(), &error);
  ASSERT_TRUE(dump) << error;
  ASSERT_TRUE(server->connect(ourPort, dump->inputPort(), &error)) << error;
  midi.sendCC(20, 5, 1);
  ASSERT_TRUE(loop.runUntil([&] { return !dump->messages().empty(); }, seconds(10))) << server->logText();
  EXPECT_EQ(dump->messages(), (std::vector<Bytes>{{0xB0, 20, 5}}));
  midi.stop();
}

// JACK started after the program: the start fails and says so, the source is made once the server
// runs, and a receiver that connects to it then gets the current key.
TEST_F(MidiJackTest, AServerThatStartsLaterIsFoundAndAReceiverThatConnectsGetsTheKey) {
  server->stop();
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  MacroCCStrategy strategy(midi, loop, {});
  strategy.setBroadcastAllChannels(false);
  const KeySignature key{PitchClass::D, KeyMode::major};
  // What the program's state does: the current key, forced, to a source made late and to a newcomer.
  int restored = 0;
  int connected = 0;
  midi.onRestored = [&] {
    ++restored;
    strategy.send(key, MIDIMapping{}, true);
  };
  midi.onListenerConnected = [&] {
    ++connected;
    strategy.send(key, MIDIMapping{}, true);
  };

  midi.start("Kadenzo");
  EXPECT_FALSE(midi.isReady());
  EXPECT_EQ(midi.state(), MIDIController::State::failed("jack_client_open 失败: 17；请先启动 JACK 服务"));
  loop.runFor(seconds(5));
  EXPECT_FALSE(midi.isReady());

  std::string error;
  ASSERT_TRUE(server->restart(&error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(20))) << midi.state().message();
  EXPECT_EQ(midi.state(), MIDIController::State::connected());
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已创建：Kadenzo");
  EXPECT_EQ(restored, 1);

  const std::string ourPort = std::string(MIDIController::kClientName) + ":Kadenzo";
  ASSERT_TRUE(server->waitForPort(ourPort, true, &error)) << error;
  auto dump = testing::JackMidiDump::start(*server, "dump-" + server->name(), &error);
  ASSERT_TRUE(dump) << error;
  ASSERT_TRUE(server->connect(ourPort, dump->inputPort(), &error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return dump->messages().size() >= 4; }, seconds(10))) << server->logText();
  EXPECT_EQ(connected, 1);
  // D is step 2 of 12: round(2 × 127 / 11) = 23; Major 64.
  EXPECT_EQ(dump->messages(), (std::vector<Bytes>{{0xB0, 20, 23}, {0xB0, 22, 64}, {0xB0, 20, 23}, {0xB0, 22, 64}}));
  midi.stop();
  EXPECT_TRUE(loop.runUntil([&] { return dump->messages().size() == 4 + 16; }, seconds(10))) << "all notes off";
  EXPECT_TRUE(server->waitForPort(ourPort, false, &error)) << "the port goes with the stop: " << error;
}

// A server that takes the connection and then answers nothing (stopped) while the source is made
// again: the thread of the calls keeps running its loop, and the end does not wait for the server.
TEST_F(MidiJackTest, AServerThatStopsAnsweringDuringTheReconnectionHoldsUpNeitherTheLoopNorTheEnd) {
  auto midi = std::make_unique<MIDIController>(std::make_unique<JackMidiBackend>(loop));
  midi->start("Kadenzo");
  ASSERT_TRUE(midi->isReady()) << midi->state().message();
  server->kill();
  ASSERT_TRUE(loop.runUntil([&] { return !midi->isReady(); }, seconds(20)));

  std::string error;
  ASSERT_TRUE(server->restartHung(&error)) << error;
  // Longer than the longest pause between two tries: one of them waits on the server.
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  const auto ticks = loop.repeatEvery(std::chrono::milliseconds(10), [&] {
    longest = std::max(longest, Clock::now() - last);
    last = Clock::now();
  });
  loop.runFor(JackMidiBackend::kLongestRetryPause + seconds(2));
  ticks.cancel();
  EXPECT_LT(longest, std::chrono::milliseconds(500)) << "the loop waited on the server";
  EXPECT_FALSE(midi->isReady());

  const auto ending = Clock::now();
  midi->stop();
  midi.reset();
  EXPECT_LT(Clock::now() - ending, JackMidiBackend::kEndWait + seconds(1));
  // The server goes on; the client left behind is closed by then or when the server goes.
  EXPECT_TRUE(server->resume(&error)) << error;
}

// A second client under our name (another copy of the program) is refused with the cause, never
// renamed.
TEST_F(MidiJackTest, AClientNameAlreadyTakenIsAStartFailureThatSaysSo) {
  MIDIController first(std::make_unique<JackMidiBackend>(loop));
  first.start("Kadenzo");
  ASSERT_TRUE(first.isReady()) << first.state().message();
  MIDIController second(std::make_unique<JackMidiBackend>(loop));
  second.start("Kadenzo");
  EXPECT_FALSE(second.isReady());
  const std::string message = second.state().message();
  EXPECT_EQ(message.rfind("jack_client_open 失败: ", 0), 0u) << message;
  EXPECT_NE(message.find("；JACK 客户端名“Kadenzo MIDI Client”已被其他程序占用（例如另一个正在运行的 Kadenzo）"),
            std::string::npos)
      << message;
  std::string error;
  const auto ports = server->ports(&error);
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(),
                          [](const std::string& p) { return p.rfind(MIDIController::kClientName, 0) == 0; }),
            1)
      << error;
  first.stop();
}

// The machine's own choice: the ALSA sequencer where it exists, else the running JACK server.
TEST_F(MidiJackTest, TheLinuxBackendUsesTheSequencerWhenPresentElseJack) {
  const std::string sourceName = "kadenzo-auto-" + std::to_string(getpid());
  MIDIController midi(makeLinuxMidiBackend(loop));
  midi.start(sourceName);
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();
  const std::string jackPort = std::string(MIDIController::kClientName) + ":" + sourceName;
  std::string error;
  if (testing::hasSequencer()) {
    EXPECT_FALSE(testing::alsaSeqPortAddress(MIDIController::kClientName, sourceName).empty());
    std::string lspError;
    const auto ports = server->ports(&lspError);
    ASSERT_TRUE(lspError.empty()) << lspError;
    EXPECT_EQ(std::find(ports.begin(), ports.end(), jackPort), ports.end());
  } else {
    EXPECT_TRUE(server->waitForPort(jackPort, true, &error)) << error;
  }
  midi.stop();
  EXPECT_EQ(midi.state(), MIDIController::State::idle());
}

}  // namespace
}  // namespace kadenzo
