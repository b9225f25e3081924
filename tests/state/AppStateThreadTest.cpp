// Work that reaches the state from other threads: log lines, and the cloud sync manager's reports
// from its workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// The desktop's keyring may ask the user to unlock it before it gives the saved secret. The launch
// sync and a connection test asked for meanwhile wait for it and then ask the cloud with it; a new
// secret saved meanwhile is used at once and stays, and a save that leaves the secret alone keeps
// the saved one.
TEST_F(AppStateThreadTest, CloudWorkWaitsForTheSavedSecretAndASaveMeanwhileStands) {
  const std::string link = "https://cloud.example/base/bascnMine0001";
  const std::string saved = "SavedSecret0001";
  const struct {
    const char* name;
    std::function<void(AppState&)> meanwhile;
    bool startsAtOnce;  // before the keyring answers
    std::string used;
  } cases[] = {
      {"nothing", [](AppState&) {}, false, saved},
      {"a new secret saved",
       [&](AppState& s) { s.applyFeishuOverrides(FeishuConfig{"cli_mine", "NewSecret0002", link, "", true}); }, true,
       "NewSecret0002"},
      {"another table saved, the secret left alone",
       [&](AppState& s) { s.applyFeishuOverrides(FeishuConfig{"cli_mine", "", link, "tblOther", true}, true); },
       false, saved},
  };
  failEveryRequest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.reset();
    db.saveSyncState(std::nullopt, std::nullopt);  // the last case's failure
    credentials.holdReadsAhead = false;
    settings.setFeishuOverrides(FeishuConfig{"cli_mine", saved, link, "", true});
    credentials.holdReadsAhead = true;
    const std::size_t before = transport.requests().size();

    AppState& s = boot();
    ASSERT_TRUE(s.isAppSecretPending());
    EXPECT_EQ(*s.syncProgress, "等待系统钥匙环读出云端 Secret…");
    std::optional<std::string> report;
    s.testCloudConnection([&](const std::string& r) { report = r; });
    c.meanwhile(s);
    mainQueue.runPending();
    if (c.startsAtOnce) {
      EXPECT_TRUE(mainQueue.runUntil([&] { return transport.requests().size() > before; }, 30s));
    } else {
      EXPECT_EQ(transport.requests().size(), before) << "the cloud was asked before the secret was in";
    }

    credentials.answerReadsAhead();
    ASSERT_TRUE(mainQueue.runUntil([&] { return report && s.syncState->lastError; }, 30s));
    const auto requests = transport.requests();
    int tokenRequests = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].url.find("tenant_access_token") == std::string::npos) continue;
      ++tokenRequests;
      EXPECT_NE(requests[i].body.find("\"" + c.used + "\""), std::string::npos) << requests[i].body;
    }
    EXPECT_EQ(tokenRequests, 2) << "the sync and the test";
    EXPECT_EQ(s.feishuOverrides().appSecret, c.used);
    EXPECT_EQ(credentials.items[std::string(SettingsKeys::appSecretItem)], c.used);
  }
}

// The warning that the saved secret cannot be read, with where to enter it again, comes exactly
// when a secret of the user's was saved and cannot be read now (the keyring does not answer in
// time, the user cancels its unlock, the keyring cannot be reached, it no longer holds the item):
// then the cloud is not asked with another secret, and the sync, the test and the log say why. A
// keyring that cannot be reached is not blamed when no secret was saved: the cloud is asked and its
// refusal shown as it is.
TEST_F(AppStateThreadTest, TheUnreadableSecretWarningComesExactlyWhenASavedSecretCannotBeRead) {
  const std::string link = "https://cloud.example/base/bascnMine0001";
  const std::string hint = "\n   → 读不到已保存的云端 Secret，请在「高级设置」重新填写";
  const std::string noKeyring = "系统钥匙环（Secret Service）不可用：no bus";
  const std::string refused = "app secret invalid（code 10014）";
  const struct {
    const char* name;
    std::string savedSecret;
    std::function<void()> beforeStart;
    std::function<void()> afterStart;
    std::string failure;  // the sync's error, after "云端同步失败："
    bool asksTheCloud;
  } cases[] = {
      {"the keyring does not answer", "SavedSecret0001", [&] { credentials.holdReadsAhead = true; },
       [&] { credentials.failReadsAhead("系统钥匙环没有回答（等了 30 秒）"); },
       "系统钥匙环没有回答（等了 30 秒）" + hint, false},
      {"the unlock is cancelled", "SavedSecret0001", [&] { credentials.holdReadsAhead = true; },
       [&] { credentials.failReadsAhead("系统钥匙环的解锁被取消"); }, "系统钥匙环的解锁被取消" + hint, false},
      {"the keyring cannot be reached", "SavedSecret0001",
       [&] {
         credentials.items.clear();
         credentials.unavailable = noKeyring;
       },
       [] {}, noKeyring + hint, false},
      {"the keyring no longer holds it", "SavedSecret0001", [&] { credentials.items.clear(); }, [] {},
       "系统钥匙环里已没有保存的云端 Secret" + hint, false},
      {"no secret saved, the keyring cannot be reached", "", [&] { credentials.unavailable = noKeyring; }, [] {},
       refused, true},
  };
  transport.respond = [](const HttpRequest&) -> HttpResult {
    return HttpReply{200, R"({"code":10014,"msg":"app secret invalid"})"};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.reset();
    credentials.holdReadsAhead = false;
    credentials.unavailable.reset();
    credentials.failures.clear();
    db.saveSyncState(std::nullopt, std::nullopt);
    settings.setFeishuOverrides(FeishuConfig{"cli_mine", c.savedSecret, link, "", true});
    c.beforeStart();
    const std::size_t before = transport.requests().size();

    AppState& s = boot();
    std::optional<std::string> report;
    s.testCloudConnection([&](const std::string& r) { report = r; });
    c.afterStart();
    ASSERT_TRUE(mainQueue.runUntil([&] { return report && s.syncState->lastError && s.lastMessage->has_value(); }, 30s));
    EXPECT_EQ(*s.syncState->lastError, c.failure);
    EXPECT_EQ(**s.lastMessage, "云端同步失败：" + c.failure);
    EXPECT_EQ(*report, "❌ 云端曲库：" + c.failure);
    const auto log = logMessages();
    const auto warnings = std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("⚠️ 读不到已保存的云端 Secret");
    });
    if (c.asksTheCloud) {
      EXPECT_EQ(warnings, 0) << ::testing::PrintToString(log);
      EXPECT_GT(transport.requests().size(), before);
    } else {
      EXPECT_TRUE(logHas("⚠️ 读不到已保存的云端 Secret：" + c.failure.substr(0, c.failure.size() - hint.size())))
          << ::testing::PrintToString(log);
      EXPECT_EQ(transport.requests().size(), before) << "the cloud was asked without the saved secret";
    }
  }
}

}  // namespace
}  // namespace kadenzo
