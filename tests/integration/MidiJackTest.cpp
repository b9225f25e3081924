#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/IntensityOutputController.h"
#include "midi/MIDIController.h"
#include "midi/MacroCCStrategy.h"
#include "platform/linux/JackMidiBackend.h"
#include "platform/linux/LinuxMidiBackend.h"
#include "runtime/EventLoop.h"
#include "support/AlsaSeqDump.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"
#include "support/LogCapture.h"

// The connection callback the backend gives libjack, recorded on its way there, with the ports of
// the last connection libjack reported through it: a test runs it again as libjack would.
namespace {
struct PortConnectSpy {
  std::atomic<JackPortConnectCallback> callback{nullptr};
  std::atomic<void*> arg{nullptr};
  std::atomic<jack_port_id_t> a{0};
  std::atomic<jack_port_id_t> b{0};
  std::atomic<bool> seen{false};
};
PortConnectSpy portConnectSpy;

void recordPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
  if (connect != 0) {
    portConnectSpy.a = a;
    portConnectSpy.b = b;
    portConnectSpy.seen = true;
  }
  portConnectSpy.callback.load()(a, b, connect, arg);
}
}  // namespace

extern "C" int jack_set_port_connect_callback(jack_client_t* client, JackPortConnectCallback callback, void* arg) {
  using Real = int (*)(jack_client_t*, JackPortConnectCallback, void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "jack_set_port_connect_callback"));
  portConnectSpy.callback = callback;
  portConnectSpy.arg = arg;
  return real(client, &recordPortConnect, arg);
}

namespace kadenzo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;

std::vector<Bytes> allNotesOff() {
  std::vector<Bytes> out;
  for (std::uint8_t c = 0; c < 16; ++c) out.push_back({static_cast<std::uint8_t>(0xB0 + c), 123, 0});
  return out;
}

// The last value each (channel, controller) received, from control changes in arrival order.
std::map<std::pair<int, int>, int> lastValues(const std::vector<Bytes>& messages) {
  std::map<std::pair<int, int>, int> last;
  for (const Bytes& m : messages) {
    if (m.size() == 3 && (m[0] & 0xF0) == 0xB0) last[{m[0] & 0x0F, m[1]}] = m[2];
  }
  return last;
}

class MidiJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = testing::JackServer::start(&error);
    ASSERT_TRUE(server) << error;
    server->exportName();
  }

  // Starts the controller and runs the loop until the server's answer came: connected or failed.
  bool startAndAnswer(MIDIController& midi, const std::string& sourceName = "Kadenzo") {
    midi.start(sourceName);
    return loop.runUntil([&] { return midi.isReady() || midi.state().isFailed(); }, seconds(10));
  }

  // A receiver connected to our port, as a user's session manager connects one.
  std::unique_ptr<testing::JackMidiDump> connectReceiver(std::string* error) {
    return testing::JackMidiDump::connectedTo(*server, ourPort, "dump-" + server->name(), error);
  }

  // The port of the source "Kadenzo".
  const std::string ourPort = std::string(MIDIController::kClientName) + ":Kadenzo";
  std::unique_ptr<testing::JackServer> server;
  runtime::EventLoop loop;
};

// A key, a key change and a stop, as jack_midi_dump connected to our port prints them.
TEST_F(MidiJackTest, KeyChangesRepeatsAndAllNotesOffReachAJackReceiver) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  startAndAnswer(midi);
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();
  EXPECT_EQ(events, (std::vector<std::string>{"虚拟 MIDI 源已创建：Kadenzo"}));
  std::string error;
  auto dump = connectReceiver(&error);
  ASSERT_TRUE(dump) << error;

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

// The server stops answering (SIGSTOP) while the singer turns the intensity down and the song
// changes, on all 16 channels: far more control changes than the way to JACK holds. When it goes on,
// the receiver ends on the newest key and intensity, and nothing held back was logged as sent.
TEST_F(MidiJackTest, AfterTheServerStallsTheReceiverEndsOnTheNewestKeyAndIntensity) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  startAndAnswer(midi);
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();
  std::string error;
  auto dump = connectReceiver(&error);
  ASSERT_TRUE(dump) << error;

  std::vector<std::string> logLines;
  MacroCCStrategy strategy(midi, loop, [&](const std::string& line) { logLines.push_back(line); });
  ASSERT_TRUE(strategy.broadcastAllChannels());
  IntensityOutputController intensity(midi);
  const MIDIMapping mapping;  // Root CC 20, Scale CC 22, intensity CC 24, each key value sent twice
  KeySignature key{PitchClass::D, KeyMode::major};
  int level = 83;
  // What the program's state does when the source is back or what was held back has gone out.
  midi.onRestored = [&] {
    strategy.send(key, mapping, true);
    intensity.send(level, mapping.intensity, true);
  };
  const auto report = [&] {
    std::string text = "MIDI state: " + midi.state().message() + "\nevents:\n";
    for (const auto& e : events) text += e + "\n";
    const std::string received = dump->logText();
    return text + "receiver (its last lines):\n" + received.substr(received.size() - std::min<std::size_t>(received.size(), 3000)) +
           "\njackd:\n" + server->logText();
  };
  strategy.send(key, mapping, false);
  intensity.send(level, mapping.intensity, true);
  ASSERT_TRUE(loop.runUntil([&] { return dump->messages().size() >= 16 * 2 * 2 + 16; }, seconds(10))) << report();

  server->hold();
  for (level = 82; level >= 0; level -= 2) {
    intensity.send(level, mapping.intensity, true);
    loop.runFor(std::chrono::milliseconds(5));
  }
  level = 0;
  key = KeySignature{PitchClass::B, KeyMode::major};
  strategy.send(key, mapping, false);
  loop.runFor(seconds(1));
  const std::vector<std::string> linesWhileStalled = logLines;
  ASSERT_TRUE(server->resume(&error)) << error;

  // B is step 11 of 12: 127; Major 64; the intensity 0.
  std::map<std::pair<int, int>, int> newest;
  for (int c = 0; c < 16; ++c) {
    newest[{c, 20}] = 127;
    newest[{c, 22}] = 64;
    newest[{c, 24}] = 0;
  }
  EXPECT_TRUE(loop.runUntil([&] { return lastValues(dump->messages()) == newest; }, seconds(20))) << report();
  for (const auto& line : linesWhileStalled) {
    EXPECT_EQ(line.find("B Major"), std::string::npos) << "logged as sent while the server stood still: " << line;
  }
  EXPECT_EQ(logLines.back(), "宏控制 → B Major：Root CC#20=127 / Scale CC#22=64");
  midi.stop();
}

// A server that goes away leaves a clear failure, and the stop still completes.
TEST_F(MidiJackTest, AServerThatGoesAwayTurnsSendsIntoFailures) {
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  startAndAnswer(midi);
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
  startAndAnswer(midi);
  ASSERT_TRUE(midi.isReady()) << midi.state().message() << "\njackd:\n" << server->logText();
  int restored = 0;
  midi.onRestored = [&] { ++restored; };

  testing::LogCapture logs;
  server->kill();
  // Noticed without a send.
  ASSERT_TRUE(loop.runUntil([&] { return !midi.isReady(); }, seconds(20)));
  EXPECT_EQ(midi.state(), MIDIController::State::failed("虚拟 MIDI 源已断开（JACK 服务已停止），正在自动重连"));
  // Tries while no server runs: the log names their cause once, however many fail.
  loop.runFor(JackMidiBackend::kFirstRetryPause * 3 + std::chrono::milliseconds(300));
  const auto failedTries = [&] {
    const auto lines = logs.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("a try to make JACK client 'Kadenzo MIDI Client' failed: jack_client_open") != std::string::npos;
    });
  };
  EXPECT_EQ(failedTries(), 1) << ::testing::PrintToString(logs.lines());

  std::string error;
  ASSERT_TRUE(server->restart(&error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(20))) << midi.state().message();
  EXPECT_EQ(midi.state(), MIDIController::State::connected());
  EXPECT_EQ(restored, 1);

  auto dump = connectReceiver(&error);
  ASSERT_TRUE(dump) << error;
  midi.sendCC(20, 5, 1);
  ASSERT_TRUE(loop.runUntil([&] { return !dump->messages().empty(); }, seconds(10))) << server->logText();
  EXPECT_EQ(dump->messages(), (std::vector<Bytes>{{0xB0, 20, 5}}));
  midi.stop();
}

// A thread as libjack makes them for a client: cancelled at whatever instruction it is when the
// client is closed. It runs the backend's connection callback a number of times, then waits. Like
// libjack's, its own code is not instrumented by a sanitizer, which would add cleanups to it.
constexpr int kCallsPerThread = 50;
[[gnu::no_sanitize("address", "thread")]] void* runConnectCallbackUntilCancelled(void* calls) {
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  const JackPortConnectCallback callback = portConnectSpy.callback.load();
  void* const arg = portConnectSpy.arg.load();
  const jack_port_id_t a = portConnectSpy.a.load();
  const jack_port_id_t b = portConnectSpy.b.load();
  auto* count = static_cast<std::atomic<long>*>(calls);
  for (int call = 0; call < kCallsPerThread; ++call) {
    callback(a, b, 1, arg);
    count->fetch_add(1);
  }
  for (;;) pause();
}

// libjack ends a client's threads with asynchronous cancellation in jack_client_close, also while
// they run one of our callbacks (the server's end, a connection). A callback cut off anywhere in
// it never takes the program down: it runs to its end, the cancellation takes effect after it, and
// every report it made arrives.
TEST_F(MidiJackTest, JackThreadsCancelledInsideOurCallbacksNeitherEndTheProgramNorCutThemOff) {
  JackMidiBackend backend(loop);
  bool open = false;
  long connected = 0;
  backend.onSourceRestored = [&](MidiBackend::Ref) { open = true; };
  backend.onListenerConnected = [&](MidiBackend::Ref) { ++connected; };
  const auto client = backend.createClient(MIDIController::kClientName);
  ASSERT_TRUE(backend.createVirtualSource(client.ref, "Kadenzo").status.ok());
  ASSERT_TRUE(loop.runUntil([&] { return open; }, seconds(10))) << server->logText();
  std::string error;
  auto dump = connectReceiver(&error);
  ASSERT_TRUE(dump) << error;
  ASSERT_TRUE(loop.runUntil([&] { return connected == 1 && portConnectSpy.seen; }, seconds(10)));

  long calls = 1;  // libjack's own
  for (int thread = 0; thread < 200; ++thread) {
    std::atomic<long> made{0};
    pthread_t t{};
    ASSERT_EQ(pthread_create(&t, nullptr, &runConnectCallbackUntilCancelled, &made), 0);
    while (made.load() < 1 + thread % 5) std::this_thread::yield();
    ASSERT_EQ(pthread_cancel(t), 0);
    // It ends only when cancelled.
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    calls += made.load();
  }
  // The calls counted, and the one cancelled in each thread after it ran to its end.
  EXPECT_TRUE(loop.runUntil([&] { return connected >= calls; }, seconds(20))) << connected << " of " << calls;
  EXPECT_LE(connected, calls + 200);
  // libjack's own threads are cancelled as ever when the client closes.
  backend.disposeClient(client.ref);
  EXPECT_TRUE(server->waitForPort(ourPort, false, &error)) << error;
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

  // libjack says why on standard error at the first try only: the tries every few seconds after it
  // would repeat it for as long as the program runs.
  ::testing::internal::CaptureStderr();
  startAndAnswer(midi);
  EXPECT_FALSE(midi.isReady());
  EXPECT_EQ(midi.state(), MIDIController::State::failed("jack_client_open 失败: 17；请先启动 JACK 服务"));
  loop.runFor(seconds(5));
  EXPECT_FALSE(midi.isReady());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  std::size_t reports = 0;
  for (std::size_t at = printed.find("jack server is not running"); at != std::string::npos;
       at = printed.find("jack server is not running", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << printed;

  std::string error;
  ASSERT_TRUE(server->restart(&error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(20))) << midi.state().message();
  EXPECT_EQ(midi.state(), MIDIController::State::connected());
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已创建：Kadenzo");
  EXPECT_EQ(restored, 1);

  auto dump = connectReceiver(&error);
  ASSERT_TRUE(dump) << error;
  ASSERT_TRUE(loop.runUntil([&] { return dump->messages().size() >= 4; }, seconds(10))) << server->logText();
  EXPECT_EQ(connected, 1);
  // D is step 2 of 12: round(2 × 127 / 11) = 23; Major 64.
  EXPECT_EQ(dump->messages(), (std::vector<Bytes>{{0xB0, 20, 23}, {0xB0, 22, 64}, {0xB0, 20, 23}, {0xB0, 22, 64}}));
  midi.stop();
  EXPECT_TRUE(loop.runUntil([&] { return dump->messages().size() == 4 + 16; }, seconds(10))) << "all notes off";
  EXPECT_TRUE(server->waitForPort(ourPort, false, &error)) << "the port goes with the stop: " << error;
}

// A server that answers nothing (stopped) when the program starts: the start returns at once and
// the loop keeps running; the log names the cause once the server has not answered in time, and the
// source is made once the server goes on.
TEST_F(MidiJackTest, AServerThatDoesNotAnswerAtTheStartHoldsUpNeitherTheStartNorTheLoop) {
  server->hold();
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  const auto ticks = loop.repeatEvery(std::chrono::milliseconds(10), [&] {
    longest = std::max(longest, Clock::now() - last);
    last = Clock::now();
  });
  loop.post([&] { midi.start("Kadenzo"); });
  loop.runFor(JackMidiBackend::kAnswerWait + seconds(1));
  ticks.cancel();
  EXPECT_LT(longest, std::chrono::milliseconds(500)) << "the loop waited on the server";
  const auto noAnswer = MIDIController::State::failed("jack_client_open 失败: -110；JACK 服务无应答");
  EXPECT_EQ(midi.state(), noAnswer);
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ " + noAnswer.message()}));

  std::string error;
  ASSERT_TRUE(server->resume(&error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(20))) << midi.state().message();
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已创建：Kadenzo");
  EXPECT_TRUE(server->waitForPort(ourPort, true, &error)) << error;
  midi.stop();
}

// A server that takes the connection and then answers nothing (stopped) while the source is made
// again: the thread of the calls keeps running its loop, and the end does not wait for the server.
TEST_F(MidiJackTest, AServerThatStopsAnsweringDuringTheReconnectionHoldsUpNeitherTheLoopNorTheEnd) {
  auto midi = std::make_unique<MIDIController>(std::make_unique<JackMidiBackend>(loop));
  startAndAnswer(*midi);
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
  startAndAnswer(first);
  ASSERT_TRUE(first.isReady()) << first.state().message();
  MIDIController second(std::make_unique<JackMidiBackend>(loop));
  startAndAnswer(second);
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
  startAndAnswer(midi, sourceName);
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

// A JACK client of the test whose part of a cycle does not end while it stalls, as a plug-in host
// that falls behind on a busy machine.
class StallingClient {
 public:
  explicit StallingClient(const std::string& name) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    jack_set_process_callback(client_, &StallingClient::process, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~StallingClient() {
    stalling_ = false;
    if (client_ != nullptr) jack_client_close(client_);
  }
  StallingClient(const StallingClient&) = delete;
  StallingClient& operator=(const StallingClient&) = delete;

  [[nodiscard]] bool running() const { return client_ != nullptr; }
  // Stalls from its next cycle on; true once a cycle has stalled.
  bool stall() {
    stalling_ = true;
    return testing::waitUntil([this] { return stalled_.load(); }, std::chrono::milliseconds(2000),
                              std::chrono::milliseconds(1));
  }
  void release() { stalling_ = false; }

 private:
  // On libjack's thread, which the close cancels at whatever instruction it is: like libjack's own
  // code, left out of the sanitizers' instrumentation, which would add cleanups to it.
  [[gnu::no_sanitize("address", "thread")]] static int process(jack_nframes_t /*frames*/, void* arg) {
    auto* self = static_cast<StallingClient*>(arg);
    while (self->stalling_.load()) {
      self->stalled_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    self->stalled_ = false;
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::atomic<bool> stalling_{false};
  std::atomic<bool> stalled_{false};
};

// A program that connects while the server still runs the graph from before its connection: the
// server announces a connection when it has written it into the next graph, and takes that graph
// only at a cycle where the last one has ended, or once its client time-out has passed. Here a
// client that stalls keeps every cycle from ending, so a new receiver's connection carries nothing
// for up to the time-out (one second). What is sent to the new listener reaches it all the same.
TEST(MidiJackLaggingGraphTest, WhatANewListenerIsSentReachesItOnceItsConnectionCarries) {
  testing::JackServer::Options options;
  options.synchronous = false;
  options.clientTimeout = std::chrono::milliseconds(1000);
  std::string error;
  auto server = testing::JackServer::start(options, &error);
  ASSERT_TRUE(server) << error;
  server->exportName();
  runtime::EventLoop loop;
  MIDIController midi(std::make_unique<JackMidiBackend>(loop));
  int listeners = 0;
  midi.onListenerConnected = [&] {
    ++listeners;
    midi.sendCC(20, 7, 1);
  };
  midi.start("Kadenzo");
  ASSERT_TRUE(loop.runUntil([&] { return midi.isReady(); }, seconds(10))) << midi.state().message();
  const std::string port = std::string(MIDIController::kClientName) + ":Kadenzo";
  StallingClient host("stalling-host");
  ASSERT_TRUE(host.running()) << server->logText();

  auto receiver = testing::JackMidiDump::start(*server, "dump-" + server->name(), &error);
  ASSERT_TRUE(receiver) << error;

  // The receiver is connected while the host stalls and the loop runs, as a DAW connects while the
  // program goes on.
  ASSERT_TRUE(host.stall()) << server->logText();
  std::atomic<bool> connected{false};
  std::thread connector([&] { connected = server->connect(port, receiver->inputPort(), &error); });
  // The program hears of the listener; the cycles may still run on the graph without it.
  loop.runUntil([&] { return listeners > 0; }, seconds(10));
  loop.runFor(std::chrono::milliseconds(300));
  host.release();
  connector.join();
  ASSERT_TRUE(connected) << error;
  EXPECT_TRUE(loop.runUntil([&] { return !receiver->messages().empty(); }, seconds(5)))
      << "listeners reported: " << listeners << "\n" << server->logText();
  EXPECT_EQ(receiver->messages(), (std::vector<Bytes>{{0xB0, 20, 7}}));
  midi.stop();
}

}  // namespace
}  // namespace kadenzo
