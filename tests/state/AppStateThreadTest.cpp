// Work that reaches the state from other threads: log lines, and the cloud sync manager's reports
// from its workers.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppStateFixture.h"
#include "models/SongIdentityNormalizer.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;

class AppStateThreadTest : public testing::AppStateFixture {
 protected:
  void failEveryRequest() {
    transport.respond = testing::FakeHttpTransport::always(
        HttpFailure{HttpFailure::Kind::nameLookup, 6, "Could not resolve host: cloud.example"});
  }
};

TEST_F(AppStateThreadTest, ALineLoggedOnAnotherThreadArrivesOnTheMainThreadWithTheTimeOfTheCall) {
  AppState& s = boot();
  clock.advance(5s);
  std::thread worker([&s] { s.log("来自后台线程"); });
  worker.join();
  clock.advance(1min);
  EXPECT_NE(s.midiLog->front(), "[20:00:05] 来自后台线程") << "not appended on the worker";

  mainQueue.runPending();
  EXPECT_EQ(s.midiLog->front(), "[20:00:05] 来自后台线程");

  std::thread late([&s] { s.log("晚到的行"); });
  late.join();
  state.reset();
  mainQueue.runPending();  // the line finds the state gone and is dropped
}

TEST_F(AppStateThreadTest, AFailedLaunchSyncBecomesTheWarningTextAndALogLine) {
  FeishuConfig overrides = settings.feishuOverrides();
  overrides.autoSyncOnLaunch = true;
  settings.setFeishuOverrides(overrides);
  failEveryRequest();

  AppState& s = boot();
  ASSERT_TRUE(mainQueue.runUntil([&] { return s.lastMessage->has_value() && s.syncState->lastError; }, 30s));
  const std::string text = **s.lastMessage;
  EXPECT_EQ(text.rfind("云端同步失败：", 0), 0u) << text;
  EXPECT_EQ(logMessages().front(), "⚠️ " + text);
  EXPECT_FALSE(transport.requests().empty());
  ASSERT_TRUE(mainQueue.runUntil([&] { return s.syncProgress->empty(); }, 30s)) << "the progress line is cleared";
}

TEST_F(AppStateThreadTest, AConnectionTestReportsAndLeavesTheStoredSyncState) {
  db.upsertCloud({CloudSong{"rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major}, "",
                            SongIdentityNormalizer::key("远方的灯", "林小雨")}});
  failEveryRequest();
  AppState& s = boot();
  ASSERT_EQ(s.syncState->cachedCount, 0) << "the bootstrap's reload shows the stored count";

  std::vector<std::int64_t> counts;
  s.syncState.subscribe([&](const SyncState& v) { counts.push_back(v.cachedCount); });
  std::optional<std::string> report;
  s.testCloudConnection([&](const std::string& r) { report = r; });
  ASSERT_TRUE(mainQueue.runUntil([&] { return report.has_value(); }, 30s));

  EXPECT_EQ(report->rfind("❌ ", 0), 0u) << *report;
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 0})) << "the manager's state first, then the stored one";
  EXPECT_EQ(s.syncState->cachedCount, 0);
  EXPECT_EQ(s.lastMessage.get(), std::nullopt) << "a test reports through its text only";
}

}  // namespace
}  // namespace kadenzo
