#include "media/NowPlayingBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaMonitor.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/FakeMediaPlatform.h"

namespace kadenzo {
namespace {

using testing::FakeNowPlayingSource;
using Track = NowPlayingService::Track;
using namespace std::chrono_literals;

class NowPlayingBridgeTest : public ::testing::Test {
 protected:
  void makeBridge(bool available = true) {
    auto fake = std::make_unique<FakeNowPlayingSource>(available);
    source = fake.get();
    bridge = std::make_unique<NowPlayingBridge>(queue, std::move(fake));
  }

  // Fetches and records every call of the completion, with whether it ran on the main thread.
  void fetch() {
    bridge->fetch([this](std::optional<Track> track) {
      answers.push_back(std::move(track));
      onMainThread.push_back(queue.isMainThread());
    });
  }

  runtime::ManualClock clock;
  runtime::ManualMainQueue queue{clock};
  FakeNowPlayingSource* source = nullptr;
  std::unique_ptr<NowPlayingBridge> bridge;
  std::vector<std::optional<Track>> answers;
  std::vector<bool> onMainThread;
};

TEST_F(NowPlayingBridgeTest, WithoutASourceEveryFetchAnswersNoneOnceOnTheMainThread) {
  for (const bool nullSource : {true, false}) {
    SCOPED_TRACE(nullSource ? "no source" : "unavailable source");
    answers.clear();
    if (nullSource) {
      bridge = std::make_unique<NowPlayingBridge>(queue, nullptr);
    } else {
      makeBridge(false);
    }
    EXPECT_FALSE(bridge->isAvailable());
    fetch();
    EXPECT_TRUE(answers.empty()) << "never answered inside fetch()";
    queue.runPending();
    queue.advance(5s);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_TRUE(onMainThread[0]);
    if (!nullSource) {
      EXPECT_EQ(source->requestCount(), 0u) << "an unavailable source is never asked";
    }
  }
}

// The source's reply and the 0.6 s time-out race; exactly one of them reaches the completion.
TEST_F(NowPlayingBridgeTest, TheReplyOrTheTimeOutWhicheverComesFirstAnswersExactlyOnce) {
  const Track track{"Blue Harbor", "Mira Lane", true};
  struct Case {
    const char* name;
    std::optional<runtime::Duration> replyAfter;  // none: the source never answers
    std::optional<Track> expected;
  };
  const std::vector<Case> cases = {
      {"a reply within 0.6 s", 300ms, track},
      {"a reply just before the time-out", 599ms, track},
      {"a reply after the time-out is dropped", 700ms, std::nullopt},
      {"no reply at all", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    onMainThread.clear();
    makeBridge();
    fetch();
    ASSERT_TRUE(source->waitForRequests(1));
    if (c.replyAfter) {
      queue.advance(*c.replyAfter);
      source->answer(0, track);  // from this thread, not the queue's: the bridge must still post it
      ASSERT_TRUE(queue.runUntil([&] { return !answers.empty(); }, 2000ms));
    }
    queue.advance(5s);
    source->answer(0, track);  // a second reply (a misbehaving source) changes nothing either
    queue.runPending();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.expected);
    EXPECT_TRUE(onMainThread[0]);
  }
}

TEST_F(NowPlayingBridgeTest, RepliesWithoutTitleAndArtistAreNoneAndLongTextsAreCut) {
  const std::string longTitle = std::string(298, 'a') + "远" + std::string(2000, 'b');
  struct Case {
    const char* name;
    std::optional<Track> reply;
    std::optional<Track> expected;
  };
  const std::vector<Case> cases = {
      {"no information", std::nullopt, std::nullopt},
      {"neither title nor artist", Track{"", "", true}, std::nullopt},
      {"an artist alone is kept", Track{"", "Mira Lane", false}, Track{"", "Mira Lane", false}},
      {"long texts are cut at a character boundary", Track{longTitle, "Mira Lane", true},
       Track{std::string(298, 'a') + "远…", "Mira Lane", true}},
  };
  makeBridge();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    answers.clear();
    fetch();
    ASSERT_TRUE(source->waitForRequests(i + 1));
    source->answer(i, cases[i].reply);
    ASSERT_TRUE(queue.runUntil([&] { return !answers.empty(); }, 2000ms));
    EXPECT_EQ(answers[0], cases[i].expected);
  }
}

TEST_F(NowPlayingBridgeTest, KeepsTheCallbacksOfTheLastEightRequestsAndAnswersEachOnce) {
  makeBridge();
  source->hold();
  fetch();
  ASSERT_TRUE(source->waitForRequests(1));  // the first request waits inside the source
  for (int i = 0; i < 9; ++i) fetch();
  EXPECT_EQ(bridge->liveCallbackCount(), 8u);
  source->release();
  ASSERT_TRUE(source->waitForRequests(2));
  source->answer(1, Track{"Blue Harbor", "", true});  // the one request behind the first serves nine
  ASSERT_TRUE(queue.runUntil([&] { return answers.size() == 9; }, 2000ms));
  queue.advance(1s);
  ASSERT_EQ(answers.size(), 10u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(answers[i], (Track{"Blue Harbor", "", true})) << i;
  EXPECT_FALSE(answers[9].has_value()) << "the first fetch timed out";
}

// Polls that come while a request hangs in the source (each call to a player may take its
// time-out) do not pile up behind it: at most one request waits, whatever the number of polls.
TEST_F(NowPlayingBridgeTest, FetchesBehindABlockedRequestAreCoalescedSoAtMostOneWaits) {
  makeBridge();
  source->hold();
  fetch();
  ASSERT_TRUE(source->waitForRequests(1));
  for (int poll = 0; poll < 30; ++poll) {
    queue.advance(2s);  // the monitor's poll interval; the fetch before has timed out
    fetch();
  }
  queue.advance(1s);
  EXPECT_EQ(answers.size(), 31u) << "every fetch is answered (by its time-out)";
  source->release();
  ASSERT_TRUE(source->waitForRequests(2));  // one request for all the polls behind the blocked one
  fetch();                                  // a new one, since nothing waits any more
  ASSERT_TRUE(source->waitForRequests(3));
  EXPECT_FALSE(source->waitForRequests(4, 100ms)) << source->requestCount() << " requests reached the source";
}

TEST_F(NowPlayingBridgeTest, AMonitorDestroyedWhileItsPollWaitsIgnoresTheLateAnswer) {
  auto fake = std::make_unique<FakeNowPlayingSource>();
  FakeNowPlayingSource* fakeSource = fake.get();
  MediaMonitor::Platform platform;
  platform.nowPlaying = std::make_unique<NowPlayingBridge>(queue, std::move(fake));
  auto monitor = std::make_unique<MediaMonitor>(queue, std::move(platform));
  int reports = 0;
  monitor->onChange = [&reports](const std::optional<SongIdentity>&) { ++reports; };
  monitor->start();
  ASSERT_TRUE(fakeSource->waitForRequests(1));
  fakeSource->answer(0, Track{"Blue Harbor", "Mira Lane", true});  // posted, not yet run
  monitor.reset();
  queue.runPending();
  queue.advance(5s);  // the time-out of the request runs too
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace kadenzo
