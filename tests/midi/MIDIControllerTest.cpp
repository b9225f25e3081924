/*
 * Drives MIDIController through a fake backend that records calls and packets and can raise the
 * reports of a real service. A start creates client, port and source in that order; a stop
 * silences every channel and disposes them in reverse. Between the two, the backend's reports of
 * loss, restore, late answers and cleared backlog move the state, and isReady() decides whether a
 * message is sent or dropped. Each test compares three traces: what reached the backend, the
 * states announced, and the texts for the user.
 */
#include "midi/MIDIController.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeMidiBackend.h"

namespace kadenzo {
namespace {

using testing::FakeMidiBackend;
using Bytes = std::vector<std::uint8_t>;
using State = MIDIController::State;

// The controller owns the fake, and the tests reach it through a raw pointer that is valid while
// midi lives. The callbacks are set before any start, so the first state change is recorded too.
class MIDIControllerTest : public ::testing::Test {
 protected:
  MIDIControllerTest() {
    auto backend = std::make_unique<FakeMidiBackend>();
    fake = backend.get();
    midi = std::make_unique<MIDIController>(std::move(backend));
    midi->onStateChange = [this](const State& s) { states.push_back(s); };
    midi->onEvent = [this](const std::string& e) { events.push_back(e); };
  }

  // Brings the controller to the ready state and clears the records, so that a test sees only what
  // its own steps cause.
  void startAndForget() {
    midi->start("Kadenzo");
    fake->calls.clear();
    states.clear();
    events.clear();
  }

  FakeMidiBackend* fake = nullptr;
  std::unique_ptr<MIDIController> midi;
  std::vector<State> states;
  std::vector<std::string> events;
};

TEST_F(MIDIControllerTest, StartCreatesClientPortAndSourceOnceAndReportsConnected) {
  midi->start("Kadenzo");
  EXPECT_TRUE(midi->isReady());
  EXPECT_EQ(midi->state(), State::connected());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"createClient Kadenzo MIDI Client",
                                                   "createOutputPort Kadenzo MIDI Out", "createVirtualSource Kadenzo"}));
  EXPECT_EQ(states, (std::vector<State>{State::connected()}));
  EXPECT_EQ(events, (std::vector<std::string>{"虚拟 MIDI 源已创建：Kadenzo"}));

  // The different name would show up as new create calls if the second start were carried out.
  midi->start("Other");
  EXPECT_EQ(fake->calls.size(), 3u) << "a start while ready does nothing";
  EXPECT_EQ(states.size(), 1u);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(MIDIControllerTest, FailedStartsLeaveNothingBehindAndReportTheCall) {
  struct Case {
    const char* name;
    // Points at the fake's member to arm, so one loop can make any of the three creation calls
    // fail.
    std::optional<MidiStatus> FakeMidiBackend::*failure;
    MidiStatus status;
    std::string message;
    std::vector<std::string> cleanup;
  };
  const std::vector<Case> cases = {
      {"client", &FakeMidiBackend::failNextClient,
       MidiStatus::failure(-2, "snd_seq_open", "请加载 ALSA 音序器（snd-seq 内核模块）"),
       "snd_seq_open 失败: -2；请加载 ALSA 音序器（snd-seq 内核模块）", {}},
      {"port", &FakeMidiBackend::failNextPort, MidiStatus::failure(-12, "jack_port_register"),
       "jack_port_register 失败: -12", {"disposeClient"}},
      {"source", &FakeMidiBackend::failNextSource, MidiStatus::failure(-16, "snd_seq_create_simple_port"),
       "snd_seq_create_simple_port 失败: -16", {"disposePort", "disposeClient"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_unique<FakeMidiBackend>();
    FakeMidiBackend& f = *backend;
    MIDIController controller(std::move(backend));
    std::vector<State> seen;
    std::vector<std::string> texts;
    controller.onStateChange = [&](const State& s) { seen.push_back(s); };
    controller.onEvent = [&](const std::string& e) { texts.push_back(e); };
    // Armed before start(), since each failure waits for the next call of its kind.
    f.*(c.failure) = c.status;

    controller.start("Kadenzo");
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.state(), State::failed(c.message));
    EXPECT_EQ(seen, (std::vector<State>{State::failed(c.message)}));
    EXPECT_EQ(texts, (std::vector<std::string>{"⚠️ " + c.message}));
    // The last calls must be the cleanup, in reverse order of creation: a failed source takes down
    // the port and then the client. When the client itself fails there is nothing to dispose and
    // the tail is empty.
    const std::vector<std::string> tail(f.calls.end() - static_cast<long>(c.cleanup.size()), f.calls.end());
    EXPECT_EQ(tail, c.cleanup);
    EXPECT_EQ(f.liveClients + f.livePorts + f.liveSources, 0);

    controller.stop();  // not ready: nothing to stop
    EXPECT_TRUE(f.packets.empty());
    EXPECT_EQ(seen.size(), 1u);

    // The armed failure is used up, so the same controller can start again. Exactly one object of
    // each kind shows that the failed attempt left no extras.
    controller.start("Kadenzo");
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(f.liveClients, 1);
    EXPECT_EQ(f.livePorts, 1);
    EXPECT_EQ(f.liveSources, 1);
  }
}

TEST_F(MIDIControllerTest, ControlChangesClampNumbersValuesAndChannels) {
  struct Case {
    int number, value, channel;
    std::vector<Bytes> packets;
  };
  std::vector<Bytes> everyChannel;
  // Channel 0 stands for all 16 channels, sent as status bytes 0xB0 to 0xBF in ascending order.
  for (std::uint8_t c = 0; c < 16; ++c) everyChannel.push_back({static_cast<std::uint8_t>(0xB0 + c), 20, 127});
  // Channels are numbered from 1, so channel 16 becomes 0xBF. Numbers outside the range go to the
  // nearest end: 17 becomes 16, and -5 becomes 1 rather than all channels. Controller 130 becomes
  // 127 and value -1 becomes 0.
  const std::vector<Case> cases = {
      {20, 200, 0, everyChannel},
      {-3, 64, 1, {{0xB0, 0, 64}}},
      {130, -1, 16, {{0xBF, 127, 0}}},
      {20, 5, 17, {{0xBF, 20, 5}}},
      {20, 5, -5, {{0xB0, 20, 5}}},
      {20, 5, INT_MIN, {{0xB0, 20, 5}}},
      {20, 5, INT_MAX, {{0xBF, 20, 5}}},
  };
  startAndForget();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.number, c.value, c.channel}));
    fake->packets.clear();
    midi->sendCC(c.number, c.value, c.channel);
    EXPECT_EQ(fake->packetBytes(), c.packets);
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(MIDIControllerTest, StopSendsAllNotesOffOnEveryChannelThenDisposesAndReportsIdle) {
  startAndForget();
  midi->stop();
  std::vector<Bytes> expected;
  // Controller 123 with value 0 is the MIDI message for all notes off. It has to go out before the
  // source is disposed, as nothing can be sent afterwards.
  for (std::uint8_t c = 0; c < 16; ++c) expected.push_back({static_cast<std::uint8_t>(0xB0 + c), 123, 0});
  EXPECT_EQ(fake->packetBytes(), expected);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"disposeSource", "disposePort", "disposeClient"}));
  EXPECT_FALSE(midi->isReady());
  EXPECT_EQ(states, (std::vector<State>{State::idle()}));
  EXPECT_TRUE(events.empty());

  // A second stop adds no packet, call or state.
  midi->stop();
  EXPECT_EQ(fake->packets.size(), 16u);
  EXPECT_EQ(fake->calls.size(), 3u);
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(MIDIControllerTest, APacketIsCutTo64BytesAndAnEmptyOneSendsNothing) {
  startAndForget();
  Bytes hundred(100);
  // Every byte holds its own position, so the comparison shows that bytes 0 to 63 are kept, not
  // just that 64 of them arrive.
  for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = static_cast<std::uint8_t>(i);
  midi->send(hundred);
  midi->send(Bytes{});
  ASSERT_EQ(fake->packets.size(), 1u);
  EXPECT_EQ(fake->packets[0].bytes, Bytes(hundred.begin(), hundred.begin() + 64));
  EXPECT_TRUE(events.empty());
}

TEST_F(MIDIControllerTest, SendsWhileNotReadyAreDroppedOnePerMessage) {
  midi->sendCC(20, 1, 3);
  midi->sendAllNotesOff(0);
  midi->send(Bytes{});
  EXPECT_TRUE(fake->packets.empty());
  // One for the control change, one for each of the 16 channels of all notes off, and one for the
  // empty packet: 18. Readiness is checked before emptiness, because an empty packet sent while
  // ready reports nothing.
  EXPECT_EQ(events, std::vector<std::string>(18, "⚠️ MIDI 未就绪，事件被丢弃"));
  EXPECT_EQ(midi->state(), State::idle());
  EXPECT_FALSE(midi->isReady());
  EXPECT_TRUE(states.empty());
}

TEST_F(MIDIControllerTest, AFailedInjectionReportsFailureButStaysReady) {
  startAndForget();
  fake->failInject = MidiStatus::failure(-11, "snd_seq_event_output_direct");
  midi->sendCC(20, 1, 1);
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ snd_seq_event_output_direct 失败: -11"}));
  // The event names the call that failed, while the state holds a short text with the code alone.
  EXPECT_EQ(states, (std::vector<State>{State::failed("发送失败 (-11)")}));
  EXPECT_TRUE(midi->isReady());

  fake->failInject.reset();
  midi->sendCC(20, 2, 1);  // tried normally, not retried
  EXPECT_EQ(fake->packetBytes(), (std::vector<Bytes>{{0xB0, 20, 2}}));
  // A send that works does not clear the failure; the state stays as it was although the packet
  // went out.
  EXPECT_EQ(midi->state(), State::failed("发送失败 (-11)"));
}

// The service goes away under a running source and the backend makes it again later.
TEST_F(MIDIControllerTest, ALostSourceIsAFailureUntilTheBackendRestoresIt) {
  int restored = 0;
  midi->onRestored = [&] { ++restored; };
  startAndForget();

  fake->loseSource("JACK 服务已停止");
  const State lost = State::failed("虚拟 MIDI 源已断开（JACK 服务已停止），正在自动重连");
  EXPECT_EQ(states, (std::vector<State>{lost}));
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ " + lost.message()}));
  // A lost source, unlike a failed send, ends readiness, so the next message is dropped before it
  // reaches the backend.
  EXPECT_FALSE(midi->isReady());
  midi->sendCC(20, 1, 1);
  EXPECT_TRUE(fake->packets.empty());
  EXPECT_EQ(events.back(), "⚠️ MIDI 未就绪，事件被丢弃");

  fake->restoreSource();
  EXPECT_EQ(states.back(), State::connected());
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已恢复：Kadenzo");
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(midi->isReady());
  // Only the new message arrives. The one dropped during the loss is not sent again, and
  // onRestored gives the owner the chance to send its current values.
  midi->sendCC(20, 2, 1);
  EXPECT_EQ(fake->packetBytes(), (std::vector<Bytes>{{0xB0, 20, 2}}));

  // A stop while the source is lost disposes everything without sending, and a restore reported
  // after it changes nothing.
  fake->loseSource("JACK 服务已停止");
  fake->calls.clear();
  fake->packets.clear();
  // Stopping still has to dispose all three objects, since the backend keeps them while it tries
  // to reconnect.
  midi->stop();
  EXPECT_TRUE(fake->packets.empty());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"disposeSource", "disposePort", "disposeClient"}));
  EXPECT_EQ(midi->state(), State::idle());
  fake->restoreSource();
  EXPECT_EQ(midi->state(), State::idle());
  EXPECT_EQ(restored, 1);
}

// A service that is not there at the start, which the backend waits for: a failure with the
// reason until the backend makes the source, then connected as after a normal start.
TEST_F(MIDIControllerTest, AStartOnAServiceNotThereYetIsAFailureUntilTheBackendMakesTheSource) {
  int restored = 0;
  midi->onRestored = [&] { ++restored; };
  fake->waitNextClient = MidiStatus::failure(17, "jack_client_open", "请先启动 JACK 服务");
  midi->start("Kadenzo");
  const State waiting = State::failed("jack_client_open 失败: 17；请先启动 JACK 服务");
  EXPECT_EQ(states, (std::vector<State>{waiting}));
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ " + waiting.message()}));
  EXPECT_FALSE(midi->isReady());
  EXPECT_EQ(fake->liveSources, 1) << "the source waits in the backend";
  midi->start("Other");
  // The three calls are client, port and source. All of them were made by the waiting start, so
  // the backend can complete the source without another start.
  EXPECT_EQ(fake->calls.size(), 3u) << "a start while waiting does nothing";

  fake->restoreSource();
  EXPECT_EQ(states.back(), State::connected());
  // The text says created, not restored as after a loss, because this source had never been
  // running. The owner is told through onRestored in both cases.
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已创建：Kadenzo");
  EXPECT_EQ(restored, 1);
  ASSERT_TRUE(midi->isReady());

  fake->calls.clear();
  midi->stop();
  EXPECT_EQ(fake->packets.size(), 16u) << "all notes off";
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"disposeSource", "disposePort", "disposeClient"}));
  EXPECT_EQ(fake->liveClients, 0);
}

// A service that answers the start later: nothing is reported until the answer. A failure while
// the backend keeps trying is reported and the start stands; a refusal for good ends the start.
TEST_F(MIDIControllerTest, AStartTheServiceAnswersLaterReportsTheAnswerWhenItComes) {
  int restored = 0;
  midi->onRestored = [&] { ++restored; };
  fake->pendNextClient = true;
  midi->start("Kadenzo");
  // Pending is neither success nor failure, so the owner hears nothing, yet messages are already
  // refused.
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(midi->isReady());
  midi->sendCC(20, 1, 1);
  EXPECT_TRUE(fake->packets.empty());

  const State noAnswer = State::failed("jack_client_open 失败: -110；JACK 服务无应答");
  fake->failSource(MidiStatus::noAnswer(-110, "jack_client_open", "JACK 服务无应答"));
  EXPECT_EQ(states, (std::vector<State>{noAnswer}));
  EXPECT_EQ(events.back(), "⚠️ " + noAnswer.message());
  // No answer is not final. A second start here would create duplicates of objects the backend is
  // still working on.
  midi->start("Other");
  EXPECT_EQ(fake->calls.size(), 3u) << "the start stands while the backend keeps trying";

  fake->restoreSource();
  EXPECT_EQ(states.back(), State::connected());
  EXPECT_EQ(events.back(), "虚拟 MIDI 源已创建：Kadenzo");
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(midi->isReady());
  midi->stop();

  // Refused for good: the objects go and a later start makes new ones.
  fake->pendNextClient = true;
  midi->start("Kadenzo");
  fake->calls.clear();
  const State taken = State::failed("jack_client_open 失败: 5；名称已被占用");
  // A refusal is final, so the controller disposes its objects itself while keeping the failure as
  // its state.
  fake->failSource(MidiStatus::refusal(5, "jack_client_open", "名称已被占用"));
  EXPECT_EQ(midi->state(), taken);
  EXPECT_EQ(events.back(), "⚠️ " + taken.message());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"disposeSource", "disposePort", "disposeClient"}));
  EXPECT_EQ(fake->liveClients, 0);
  fake->restoreSource();
  EXPECT_EQ(midi->state(), taken) << "a report for a start that ended changes nothing";
  midi->start("Kadenzo");
  EXPECT_TRUE(midi->isReady());
  // The count still stands at the one late success above. Neither the stale report nor a start
  // that succeeds at once calls onRestored.
  EXPECT_EQ(restored, 1);
}

// The service holds messages back while its server stalls: one failure for the whole stall, the
// messages do not count as sent, and the delivery of what was held is a restore.
TEST_F(MIDIControllerTest, MessagesHeldBackAreOneFailureUntilTheServiceDeliversThem) {
  int restored = 0;
  midi->onRestored = [&] { ++restored; };
  startAndForget();
  fake->failInject = MidiStatus::holding(-105, "jack_midi_event_write", "JACK 未及时取走");
  // False tells the caller that the value has not gone out. This call covers all 16 channels and
  // the next one a single channel, yet together they produce one state and one event.
  EXPECT_FALSE(midi->sendCC(20, 1, 0));
  EXPECT_FALSE(midi->sendCC(24, 5, 1));
  const State held = State::failed("发送受阻 (-105)");
  EXPECT_EQ(states, (std::vector<State>{held}));
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ jack_midi_event_write 失败: -105；JACK 未及时取走"}));
  EXPECT_TRUE(midi->isReady()) << "held back, not lost";

  fake->failInject.reset();
  // The cleared backlog ends this failure, whereas an ordinary failed send stays as the state even
  // after a later success.
  fake->clearBacklog();
  EXPECT_EQ(states.back(), State::connected());
  EXPECT_EQ(events.back(), "MIDI 输出已恢复：受阻期间各控制器的最新值已补发");
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(midi->sendCC(20, 2, 1));
  // Without a held message the report is ignored; otherwise the owner would be told of a restore
  // that never took place.
  fake->clearBacklog();
  EXPECT_EQ(restored, 1) << "nothing was held";

  // A source lost while messages are held: what was held went with it, and the restore alone
  // tells the owner.
  fake->failInject = MidiStatus::holding(-105, "jack_midi_event_write", "JACK 未及时取走");
  midi->sendCC(20, 3, 1);
  fake->failInject.reset();
  fake->loseSource("JACK 服务已停止");
  fake->restoreSource();
  fake->clearBacklog();
  // One restore from the backlog cleared earlier and one from the source coming back. The last
  // clearBacklog() adds none, because the loss already ended the holding.
  EXPECT_EQ(restored, 2);
  EXPECT_EQ(midi->state(), State::connected());
}

// Programs connecting to the source are passed on while it runs, not while it is lost or stopped.
TEST_F(MIDIControllerTest, ListenersConnectingToTheRunningSourceArePassedOn) {
  int connected = 0;
  midi->onListenerConnected = [&] { ++connected; };
  startAndForget();
  fake->connectListener();
  EXPECT_EQ(connected, 1);
  fake->loseSource("JACK 服务已停止");
  // The fake raises the report even now, so it is the controller that filters it by its own state.
  // The count goes up again only after the restore, and stays put after the stop.
  fake->connectListener();
  EXPECT_EQ(connected, 1);
  fake->restoreSource();
  fake->connectListener();
  EXPECT_EQ(connected, 2);
  midi->stop();
  fake->connectListener();
  EXPECT_EQ(connected, 2);
}

}  // namespace
}  // namespace kadenzo
