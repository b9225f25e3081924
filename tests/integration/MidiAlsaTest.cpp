#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "midi/MIDIController.h"
#include "midi/MacroCCStrategy.h"
#include "platform/linux/AlsaSeqMidiBackend.h"
#include "platform/linux/LinuxMidiBackend.h"
#include "runtime/EventLoop.h"
#include "support/AlsaSeqDump.h"
#include "support/JackServer.h"

namespace kadenzo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = MIDIController::State;

// Where the kernel has a sequencer, aseqdump subscribed to our port receives a key with its
// repeats and the all-notes-off of the stop. Without one, the start fails and says what to do.
TEST(MidiAlsaTest, TheSequencerDeliversToSubscribersOrTheStartFailsClearly) {
  const std::string sourceName = "kadenzo-alsa-" + std::to_string(getpid());
  MIDIController midi(std::make_unique<AlsaSeqMidiBackend>());
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  midi.start(sourceName);

  if (!testing::hasSequencer()) {
    const std::string message = "snd_seq_open 失败: -2；请加载 ALSA 音序器（snd-seq 内核模块）";
    EXPECT_FALSE(midi.isReady());
    EXPECT_EQ(midi.state(), State::failed(message));
    EXPECT_EQ(events, (std::vector<std::string>{"⚠️ " + message}));
    return;
  }

  ASSERT_TRUE(midi.isReady()) << midi.state().message();
  std::string error;
  auto dump = testing::AlsaSeqDump::start(MIDIController::kClientName, sourceName, &error);
  ASSERT_TRUE(dump) << error;
  runtime::EventLoop loop;
  MacroCCStrategy strategy(midi, loop, {});
  strategy.setBroadcastAllChannels(false);
  strategy.send(KeySignature{PitchClass::A, KeyMode::minor}, MIDIMapping{}, false);
  ASSERT_TRUE(loop.runUntil([&] { return dump->controlChanges().size() >= 4; }, std::chrono::seconds(10)))
      << dump->logText();
  midi.stop();
  ASSERT_TRUE(loop.runUntil([&] { return dump->controlChanges().size() >= 20; }, std::chrono::seconds(10)))
      << dump->logText();

  std::vector<Bytes> expected = {{0xB0, 20, 104}, {0xB0, 22, 127}, {0xB0, 20, 104}, {0xB0, 22, 127}};
  for (std::uint8_t c = 0; c < 16; ++c) expected.push_back({static_cast<std::uint8_t>(0xB0 + c), 123, 0});
  EXPECT_EQ(dump->controlChanges(), expected);
}

// With neither a sequencer nor a JACK server, the start names both calls and what to do.
TEST(MidiAlsaTest, WithoutSequencerOrJackTheLinuxBackendFailsNamingBoth) {
  const testing::JackTestLock lock;  // opening a JACK client touches what JACK servers share
  ASSERT_TRUE(lock.held());
  setenv("JACK_DEFAULT_SERVER", testing::absentJackServerName().c_str(), 1);
  runtime::EventLoop loop;
  MIDIController midi(makeLinuxMidiBackend(loop));
  midi.start("Kadenzo");
  if (testing::hasSequencer()) {
    EXPECT_TRUE(midi.isReady()) << "the sequencer needs no JACK server";
    midi.stop();
    return;
  }
  // JACK answers on a thread of its own.
  EXPECT_TRUE(loop.runUntil([&] { return midi.state().isFailed(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(midi.isReady());
  EXPECT_EQ(midi.state(), State::failed("snd_seq_open 失败: -2；jack_client_open 失败: 17。请加载 ALSA 音序器（snd-seq "
                                        "内核模块）或启动 JACK 服务"));
}

}  // namespace
}  // namespace kadenzo
