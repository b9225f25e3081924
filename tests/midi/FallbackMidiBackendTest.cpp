/*
 * Checks a MIDI backend that puts two others behind one interface: it creates a client on the
 * preferred one and turns to the fallback when that fails. Everything made under a client goes to
 * the backend that holds the client, and reports coming up from there are renamed to the
 * references the caller was given. When both fail, the two failures are folded into one status.
 * The tests arm failures on two fakes, call the combined backend, and then look at both the answer
 * and the fakes' own records.
 */
#include "midi/FallbackMidiBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "midi/MIDIController.h"
#include "support/FakeMidiBackend.h"

namespace kadenzo {
namespace {

using testing::FakeMidiBackend;

// Replaces the fallback's own advice when its service is not running, since starting either
// service would help.
constexpr const char* kAdvice = "请加载 ALSA 音序器（snd-seq 内核模块）或启动 JACK 服务";

class FallbackMidiBackendTest : public ::testing::Test {
 protected:
  // The raw pointers are taken before ownership moves into the backend, so the tests can still arm
  // and inspect the fakes. They stay valid for as long as the combined backend lives.
  FallbackMidiBackendTest() {
    auto p = std::make_unique<FakeMidiBackend>();
    auto f = std::make_unique<FakeMidiBackend>();
    preferred = p.get();
    fallback = f.get();
    backend = std::make_unique<FallbackMidiBackend>(std::move(p), std::move(f), kAdvice);
  }

  FakeMidiBackend* preferred = nullptr;
  FakeMidiBackend* fallback = nullptr;
  std::unique_ptr<FallbackMidiBackend> backend;
  // A control change on the first channel: controller 20, value 1.
  const std::array<std::uint8_t, 3> controlChange{0xB0, 20, 1};
};

TEST_F(FallbackMidiBackendTest, ObjectsStayWithTheServiceThatMadeTheirClient) {
  // The armed failure is used up by one create. Client "a" therefore lands on the fallback and
  // client "b", created right after it, on the preferred service.
  preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
  const auto onFallback = backend->createClient("a");
  const auto onPreferred = backend->createClient("b");  // the preferred service is back
  ASSERT_TRUE(onFallback.status.ok());
  ASSERT_TRUE(onPreferred.status.ok());
  // Passing the services' own numbers through would make the two clients indistinguishable, and
  // later calls could not be routed.
  EXPECT_NE(onFallback.ref, onPreferred.ref) << "both services numbered their client 1";

  const auto sourceF = backend->createVirtualSource(onFallback.ref, "sf");
  const auto sourceP = backend->createVirtualSource(onPreferred.ref, "sp");
  EXPECT_TRUE(backend->inject(sourceF.ref, controlChange).ok());
  // One packet on each fake shows that injection follows the source's reference and not the
  // service that was chosen last.
  EXPECT_EQ(fallback->packets.size(), 1u);
  EXPECT_TRUE(backend->inject(sourceP.ref, controlChange).ok());
  EXPECT_EQ(preferred->packets.size(), 1u);

  backend->disposeSource(sourceF.ref);
  backend->disposeClient(onFallback.ref);
  EXPECT_EQ(fallback->calls, (std::vector<std::string>{"createClient a", "createVirtualSource sf", "disposeSource",
                                                       "disposeClient"}));
  // Disposing the fallback's objects must leave those of the other service alive, although their
  // numbers inside the services can be equal.
  EXPECT_EQ(preferred->liveClients, 1);
  EXPECT_EQ(preferred->liveSources, 1);
}

TEST_F(FallbackMidiBackendTest, WhenNeitherServiceOpensTheStartNamesBothCallsAndWhatToDo) {
  preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open", "请加载 ALSA 音序器（snd-seq 内核模块）");
  fallback->failNextClient = MidiStatus::failure(17, "jack_client_open", "请先启动 JACK 服务");
  // The controller takes over the backend and leaves the fixture's pointer empty; preferred and
  // fallback still point at the fakes inside it.
  std::unique_ptr<MidiBackend> owned = std::move(backend);
  MIDIController midi(std::move(owned));
  std::vector<std::string> events;
  midi.onEvent = [&](const std::string& e) { events.push_back(e); };

  midi.start("Kadenzo");
  // The first part is the preferred service's call and code. The text after "；" is the combined
  // advice: the fallback's call and code, then kAdvice. The fallback's own "请先启动 JACK 服务" does not
  // appear, because kAdvice already covers it.
  const std::string message =
      "snd_seq_open 失败: -2；jack_client_open 失败: 17。请加载 ALSA 音序器（snd-seq 内核模块）或启动 JACK 服务";
  EXPECT_EQ(midi.state(), MIDIController::State::failed(message));
  EXPECT_EQ(events, (std::vector<std::string>{"⚠️ " + message}));
  EXPECT_FALSE(midi.isReady());
}

// A fallback service that is running but refuses (its client name is taken) names that cause
// instead of the advice to start a service.
TEST_F(FallbackMidiBackendTest, AFallbackThatRefusesNamesItsOwnCause) {
  preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
  fallback->failNextClient = MidiStatus::refusal(5, "jack_client_open", "名称已被占用");
  const auto created = backend->createClient("Kadenzo MIDI Client");
  // Reference 0 means that no client exists, so there is nothing to dispose.
  EXPECT_EQ(created.ref, 0u);
  EXPECT_EQ(created.status.advice, "jack_client_open 失败: 5。名称已被占用");
}

// A fallback service that is not running yet but waited for keeps its client under the failure.
TEST_F(FallbackMidiBackendTest, AFallbackThatWaitsForItsServiceKeepsTheClientItWillMake) {
  preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
  fallback->waitNextClient = MidiStatus::failure(17, "jack_client_open", "请先启动 JACK 服务");
  const auto created = backend->createClient("Kadenzo MIDI Client");
  EXPECT_TRUE(created.waiting);
  // The code stays that of the preferred service, -2, while the fallback's 17 appears in the
  // advice text alone.
  EXPECT_EQ(created.status.code, -2);
  EXPECT_EQ(created.status.advice, std::string("jack_client_open 失败: 17。") + kAdvice);
  // Unlike after a refusal, the reference is usable: sources can be made under it before the
  // service is there.
  ASSERT_NE(created.ref, 0u);
  EXPECT_TRUE(backend->createVirtualSource(created.ref, "s").status.ok());
  EXPECT_EQ(fallback->liveSources, 1) << "made on the fallback that waits";
  EXPECT_EQ(preferred->liveSources, 0);
}

// A fallback whose service is there but does not answer names that cause, whether it says so at
// once (waiting) or in its later answer to a pending create; one that is not there gets the advice.
TEST_F(FallbackMidiBackendTest, AFallbackThatDoesNotAnswerNamesThatCauseAtOnceOrLater) {
  struct Case {
    const char* name;
    MidiStatus fallbackFailure;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {"no answer", MidiStatus::noAnswer(-110, "jack_client_open", "JACK 服务无应答"),
       "jack_client_open 失败: -110。JACK 服务无应答"},
      {"not there", MidiStatus::failure(17, "jack_client_open", "请先启动 JACK 服务"),
       std::string("jack_client_open 失败: 17。") + kAdvice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
    fallback->waitNextClient = c.fallbackFailure;
    const auto waiting = backend->createClient("Kadenzo MIDI Client");
    EXPECT_TRUE(waiting.waiting);
    EXPECT_EQ(waiting.status.advice, c.advice);

    // Armed again because the create above used up the first failure.
    preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
    fallback->pendNextClient = true;
    const auto pending = backend->createClient("Kadenzo MIDI Client");
    EXPECT_TRUE(pending.pending);
    // A pending create reports no failure yet, not even that of the preferred service. That
    // failure has to be remembered until the fallback answers.
    EXPECT_TRUE(pending.status.ok());
    const auto source = backend->createVirtualSource(pending.ref, "s");
    std::vector<std::pair<MidiBackend::Ref, MidiStatus>> answers;
    backend->onSourceFailed = [&](MidiBackend::Ref ref, const MidiStatus& status) { answers.emplace_back(ref, status); };
    fallback->failSource(c.fallbackFailure);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, source.ref);
    // The late answer has the same shape as the immediate one: code and call from the preferred
    // service, the fallback's failure in the advice. Only the unanswered flag is taken from the
    // fallback.
    EXPECT_EQ(answers[0].second.code, -2);
    EXPECT_EQ(answers[0].second.call, "snd_seq_open");
    EXPECT_EQ(answers[0].second.advice, c.advice);
    EXPECT_EQ(answers[0].second.unanswered, c.fallbackFailure.unanswered);
  }
}

TEST_F(FallbackMidiBackendTest, LossRestoreAndListenersOfASourceAreReportedUnderItsOwnReference) {
  preferred->failNextClient = MidiStatus::failure(-2, "snd_seq_open");
  const auto client = backend->createClient("c");
  const auto source = backend->createVirtualSource(client.ref, "s");
  std::vector<std::string> reports;
  backend->onSourceLost = [&](MidiBackend::Ref ref, const std::string& reason) {
    reports.push_back("lost " + std::to_string(ref) + " " + reason);
  };
  backend->onSourceRestored = [&](MidiBackend::Ref ref) { reports.push_back("restored " + std::to_string(ref)); };
  backend->onListenerConnected = [&](MidiBackend::Ref ref) { reports.push_back("connected " + std::to_string(ref)); };
  backend->onBacklogCleared = [&](MidiBackend::Ref ref) { reports.push_back("cleared " + std::to_string(ref)); };
  // The fake raises each report under its own number. The expected texts hold the reference that
  // createVirtualSource returned to the caller, so all four callbacks have to translate it.
  fallback->loseSource("gone");
  fallback->restoreSource();
  fallback->connectListener();
  fallback->clearBacklog();
  const std::string ref = std::to_string(source.ref);
  EXPECT_EQ(reports, (std::vector<std::string>{"lost " + ref + " gone", "restored " + ref, "connected " + ref,
                                               "cleared " + ref}));
}

}  // namespace
}  // namespace kadenzo
