// Manual correction, the record lists, the mirror's search, the cloud overrides and the
// stabilizer configuration.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppStateFixture.h"
#include "models/SongIdentityNormalizer.h"
#include "storage/KeyDatabaseTestSupport.h"
#include "support/TestKeys.h"

namespace kadenzo {
namespace {

using testing::Cc;

class AppStateLibraryTest : public testing::AppStateFixture {
 protected:
  static SongIdentity songOf(const std::string& title, const std::string& artist) {
    return SongIdentity{title, artist, std::nullopt, std::nullopt};
  }
};

TEST_F(AppStateLibraryTest, ACorrectionWithoutASongAppliesAtOnceAndStoresNothing) {
  AppState& s = boot();
  takeSentWithRepeats();

  s.manuallyCorrect(kDMinor);
  EXPECT_EQ(s.lastMessage.get(), "当前未识别到歌曲信息，本次更正只对本次播放生效（不会写入本地库）");
  EXPECT_EQ(*s.currentKey, kDMinor) << "set at once";
  EXPECT_EQ(s.keySource.get(), KeySource::manual);
  EXPECT_EQ(*s.confidence, 1.0);
  EXPECT_TRUE(takeSent().empty()) << "sent one turn later";
  EXPECT_TRUE(db.allManual().empty());

  mainQueue.runPending();
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 23}, {1, 20, 23}})) << "only the Root changed";
  EXPECT_EQ(logMessages().front(), "已锁定手动基调：D Minor");
  EXPECT_EQ(*s.decisionDetail, "未识别到歌曲标识，本次更正不写库");
}

TEST_F(AppStateLibraryTest, ACorrectionOfAPlayingSongIsStoredAndListed) {
  AppState& s = boot();
  play("远方的灯", "林小雨");

  s.manuallyCorrect(kCMajor);
  EXPECT_EQ(s.lastMessage.get(), std::nullopt);
  ASSERT_EQ(s.manualRecords->size(), 1u);
  EXPECT_EQ(s.manualRecords->front().songKey, SongIdentityNormalizer::key("远方的灯", "林小雨"));
  EXPECT_EQ(s.manualRecords->front().key, kCMajor);
  EXPECT_EQ(*s.manualCount, 1);
}

// The fixture over a key database file that is 8 KB of junk.
class AppStateDamagedDatabaseTest : public testing::AppStateFixture {
 protected:
  AppStateDamagedDatabaseTest()
      : AppStateFixture([](const std::filesystem::path& dataFolder) {
          std::ofstream(dataFolder / "kadenzo.sqlite", std::ios::binary) << std::string(8192, 'x');
        }) {}
};

// A correction the database cannot store still holds for this playback, and the user is told it
// was not stored and why, instead of reading that it was written.
TEST_F(AppStateDamagedDatabaseTest, ACorrectionThatCannotBeStoredHoldsForNowAndSaysWhy) {
  ASSERT_TRUE(db.lastError());
  const std::string reason = "数据库不可用：" + *db.lastError();
  AppState& s = boot();
  play("远方的灯", "林小雨");
  takeSentWithRepeats();

  s.manuallyCorrect(kDMinor);
  const std::string message = "手动更正未能写入本地库（" + reason + "），本次更正只对本次播放生效";
  EXPECT_EQ(s.lastMessage.get(), message);
  EXPECT_TRUE(logHas("⚠️ " + message));
  mainQueue.runPending();
  EXPECT_EQ(*s.currentKey, kDMinor);
  EXPECT_EQ(s.keySource.get(), KeySource::manual);
  EXPECT_EQ(*s.decisionDetail, "本地 SQLite 写入失败（" + reason + "），本次更正只对本次播放生效");
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 23}, {1, 20, 23}})) << "applied all the same";
  EXPECT_TRUE(s.manualRecords->empty());
  EXPECT_EQ(db.manual(SongIdentityNormalizer::key("远方的灯", "林小雨")), std::nullopt);
}

TEST_F(AppStateLibraryTest, DeletingThePlayingSongsRecordFallsBackToTheNextTier) {
  addCloudSong("rec1", "远方的灯", "林小雨", kEMajor);
  const auto playing = db.saveManual(songOf("远方的灯", "林小雨"), kCMajor).record;
  const auto other = db.saveManual(songOf("别的歌", "张三"), kDMinor).record;
  AppState& s = boot();
  play("远方的灯", "林小雨");
  ASSERT_EQ(s.keySource.get(), KeySource::manual);
  const std::string decidedLog = *s.decisionLog;

  s.clearManualRecord(other);
  mainQueue.runPending();
  EXPECT_EQ(*s.manualCount, 1);
  EXPECT_EQ(s.keySource.get(), KeySource::manual) << "another song's record changes nothing else";
  EXPECT_EQ(*s.decisionLog, decidedLog);

  s.clearManualRecord(playing);
  mainQueue.runPending();
  EXPECT_EQ(*s.manualCount, 0);
  EXPECT_EQ(s.keySource.get(), KeySource::cloud) << "decided again from scratch";
  EXPECT_EQ(*s.currentKey, kEMajor);
}

// The fixture over a database whose every commit can be refused (as a read-only or full disk
// would refuse it; file permissions would not stop the root user that runs the tests).
class AppStateRefusedWritesTest : public testing::AppStateFixture {
 protected:
  AppStateRefusedWritesTest()
      : AppStateFixture([](const std::filesystem::path&) {
          // Installs the hook before the database opens its connection.
          static const testing::CommitRefusal installed;
        }) {}
  testing::CommitRefusal refusal;
};

// Deleting and clearing that the database refuses say so and why; the rows stay listed, and the
// playing song keeps the correction that is still stored instead of being decided again.
TEST_F(AppStateRefusedWritesTest, RefusedDeletesSayWhyAndChangeNothing) {
  addCloudSong("rec1", "远方的灯", "林小雨", kEMajor);
  const auto playing = db.saveManual({"远方的灯", "林小雨", std::nullopt, std::nullopt}, kCMajor).record;
  db.saveAuto({"分析的歌", "王五", std::nullopt, std::nullopt}, kDMinor);
  AppState& s = boot();
  play("远方的灯", "林小雨");
  ASSERT_EQ(s.keySource.get(), KeySource::manual);
  takeSentWithRepeats();

  refusal.refuse(true);
  s.clearManualRecord(playing);
  mainQueue.runPending();
  EXPECT_EQ(logMessages().front(), "⚠️ 删除手动记录失败（远方的灯），记录仍然保留：constraint failed");
  EXPECT_EQ(*s.manualCount, 1);
  EXPECT_EQ(s.keySource.get(), KeySource::manual) << "not decided again as if the record were gone";
  EXPECT_EQ(*s.currentKey, kCMajor);
  EXPECT_TRUE(takeSentWithRepeats().empty());

  s.clearCloudCache();
  EXPECT_EQ(logMessages().front(), "⚠️ 清空云端缓存失败，缓存保持不变：constraint failed");
  EXPECT_EQ(db.cloudCount(), 1);
  EXPECT_EQ(s.cloudPreview().size(), 1u);

  s.clearAutoCache();
  EXPECT_EQ(logMessages().front(), "⚠️ 清空 AI 自动缓存失败，缓存保持不变：constraint failed");
  EXPECT_EQ(*s.autoCount, 1);
  EXPECT_FALSE(logHas("已清空云端缓存（手动记录与 AI 缓存保留）"));
  EXPECT_FALSE(logHas("已清空 AI 自动缓存（手动记录与云端缓存保留）"));

  refusal.refuse(false);
  s.clearManualRecord(playing);
  mainQueue.runPending();
  EXPECT_EQ(*s.manualCount, 0);
  EXPECT_EQ(s.keySource.get(), KeySource::cloud) << "a delete that works falls back as before";
}

// A key database in write-ahead mode whose "-wal" file cannot be made (here a folder stands in
// its place, which stops the root user as well as a full disk would): it opens read-only.
class AppStateReadOnlyDatabaseTest : public testing::AppStateFixture {
 protected:
  AppStateReadOnlyDatabaseTest()
      : AppStateFixture([](const std::filesystem::path& dataFolder) {
          {
            KeyDatabase seed(dataFolder);
            seed.saveManual({"远方的灯", "林小雨", std::nullopt, std::nullopt}, kDMinor);
            seed.upsertCloud({CloudSong{"rec1", "Blue Night", "Ann", kEMajor, "",
                                        SongIdentityNormalizer::key("Blue Night", "Ann")}});
          }
          std::filesystem::create_directory(dataFolder / "kadenzo.sqlite-wal");
        }) {}
};

TEST_F(AppStateReadOnlyDatabaseTest, StoredKeysStillApplyTheLogSaysWhyAndTheNextWriteTriesAgain) {
  AppState& s = boot();
  const std::string message =
      "本地曲库只能只读打开：已存的手动记录和云端缓存照常生效，新的更改暂时无法写入（每次写入时会重试）："
      "unable to open database file";
  EXPECT_EQ(s.lastMessage.get(), message);
  EXPECT_TRUE(logHas("⚠️ " + message));
  EXPECT_EQ(*s.manualCount, 1);

  play("远方的灯", "林小雨");
  EXPECT_EQ(s.keySource.get(), KeySource::manual);
  EXPECT_EQ(*s.currentKey, kDMinor);
  play("Blue Night", "Ann");
  EXPECT_EQ(s.keySource.get(), KeySource::cloud);
  EXPECT_EQ(*s.currentKey, kEMajor);

  // The way to the write-ahead file is clear again: the next write opens the file for writing.
  std::filesystem::remove(folder.path() / "kadenzo.sqlite-wal");
  s.manuallyCorrect(kCMajor);
  EXPECT_EQ(*s.manualCount, 2);
  EXPECT_EQ(db.manual(SongIdentityNormalizer::key("Blue Night", "Ann"))->key, kCMajor);
}

// Without any way to open the file the log and the status say the library is not there, and that
// the file is kept as it is.
TEST_F(AppStateDamagedDatabaseTest, TheLogAndTheStatusSayTheLibraryIsUnavailable) {
  AppState& s = boot();
  const std::string message =
      "本地曲库不可用：手动记录、云端缓存和 AI 缓存暂不生效，文件已原样保留：" + db.lastError().value_or("?");
  EXPECT_EQ(s.lastMessage.get(), message);
  EXPECT_TRUE(logHas("⚠️ " + message));
}

// A data folder that cannot be made (a file stands in its place): there is no library file, and
// the status does not claim one was kept.
class AppStateNoDataFolderTest : public testing::AppStateFixture {
 protected:
  AppStateNoDataFolderTest()
      : AppStateFixture([](const std::filesystem::path& dataFolder) {
          std::filesystem::remove_all(dataFolder);
          std::ofstream(dataFolder) << "not a folder";
        }) {}
};

TEST_F(AppStateNoDataFolderTest, TheStatusSaysTheLibraryIsUnavailableWithoutClaimingAFileWasKept) {
  AppState& s = boot();
  const std::string reason = db.availability().reason.value_or("?");
  EXPECT_EQ(s.lastMessage.get(), "本地曲库不可用：手动记录、云端缓存和 AI 缓存暂不生效：" + reason);
}

// A named pipe in the database's place: set aside, a new library made, and the log says where
// the pipe went.
class AppStateDatabaseSetAsideTest : public testing::AppStateFixture {
 protected:
  AppStateDatabaseSetAsideTest()
      : AppStateFixture([](const std::filesystem::path& dataFolder) {
          ASSERT_EQ(::mkfifo((dataFolder / "kadenzo.sqlite").c_str(), 0600), 0);
        }) {}
};

TEST_F(AppStateDatabaseSetAsideTest, TheLogSaysWhereThePipeWentAndCorrectionsAreStored) {
  AppState& s = boot();
  const std::string aside = (folder.path() / "kadenzo.sqlite.unreadable-20260301T120000Z").string();
  EXPECT_TRUE(logHas("⚠️ 本地曲库文件不是普通文件，已移到 " + aside + " 保留，已新建本地曲库"))
      << ::testing::PrintToString(*s.midiLog);
  play("远方的灯", "林小雨");
  s.manuallyCorrect(kDMinor);
  mainQueue.runPending();
  EXPECT_EQ(*s.manualCount, 1);
}

TEST_F(AppStateLibraryTest, OverridesEqualToTheBuiltInValuesAreStoredBlank) {
  AppState& s = boot();
  const FeishuBuiltinTexts builtin = builtinTexts();
  const FeishuConfig asBuiltIn{builtin.appID, builtin.appSecret, builtin.link, builtin.tableID, true};

  s.applyFeishuOverrides(asBuiltIn);
  const auto stored = FeishuConfig::fromJsonText(backend.text(SettingsKeys::feishu).value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (FeishuConfig{"", "", "", "", true})) << "only what the user changed is kept";
  EXPECT_FALSE(credentials.items.contains(std::string(SettingsKeys::appSecretItem)))
      << "the built-in secret is not copied into the credential store";
  EXPECT_EQ(*s.feishuConfig, asBuiltIn) << "the effective configuration holds the built-in values";
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", "", "", true}));

  FeishuConfig mine = asBuiltIn;
  mine.link = "https://cloud.example/base/bascnMine0001";
  mine.autoSyncOnLaunch = false;
  s.applyFeishuOverrides(mine);
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", mine.link, "", false}));
  EXPECT_EQ(*s.feishuConfig, mine);
}

// A keyring that asks before it stores a secret asks once per save: one write of the document and
// one change of the credential store.
TEST_F(AppStateLibraryTest, ASaveWritesTheOverridesOnce) {
  AppState& s = boot();
  for (const std::string secret : {"MySecret0123", ""}) {
    SCOPED_TRACE(secret.empty() ? "no secret" : "a secret");
    backend.writes.clear();
    credentials.calls.clear();
    s.applyFeishuOverrides(FeishuConfig{"cli_mine", secret, "https://cloud.example/base/bascnMine0001", "", true});
    EXPECT_EQ(std::count(backend.writes.begin(), backend.writes.end(), SettingsKeys::feishu), 1);
    std::vector<std::string> changes;
    std::copy_if(credentials.calls.begin(), credentials.calls.end(), std::back_inserter(changes),
                 [](const std::string& call) { return !call.starts_with("read "); });
    EXPECT_EQ(changes, std::vector<std::string>{(secret.empty() ? "remove " : "store ") +
                                                std::string(SettingsKeys::appSecretItem)});
    EXPECT_EQ(s.feishuConfig->appSecret, secret.empty() ? builtinTexts().appSecret : secret);
  }
}

TEST_F(AppStateLibraryTest, AStabilizerConfigurationReachesTheRunningEngineAndTheNextOne) {
  AppState& s = boot();
  const auto engine = std::dynamic_pointer_cast<KeyDetectionEngine>(detectorHandle());
  ASSERT_TRUE(engine);
  StabilizerConfig config;
  config.windowSeconds = 5;
  config.bandLowHz = 80;
  config.bandHighHz = 400;

  s.updateStabilizerConfig(config);
  EXPECT_EQ(engine->band(), (KeyDetectionEngine::AnalysisBand{80, 400})) << "without a restart";
  EXPECT_EQ(engine->state(), DetectorState::running);
  EXPECT_EQ(settings.stabilizerConfig(), config);
  EXPECT_EQ(*s.stabilizerConfig, config);
  EXPECT_EQ(s.stabilizerSnapshot->windowSeconds, 5);

  // A detector built later (here after a restart of the program) starts with the stored band.
  state.reset();
  detectors.clear();
  boot();
  const auto next = std::dynamic_pointer_cast<KeyDetectionEngine>(detectorHandle());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->band(), (KeyDetectionEngine::AnalysisBand{80, 400}));
}

TEST_F(AppStateLibraryTest, SearchPreviewAndClearingTheCaches) {
  addCloudSong("rec1", "远方的灯", "林小雨", kEMajor);
  addCloudSong("rec2", "Blue Night", "Ann", kCMajor);
  addCloudSong("rec3", "Cold Rain", "Bo", kDMinor);
  db.saveManual(songOf("别的歌", "张三"), kDMinor);
  db.saveAuto(songOf("分析的歌", "王五"), kCMajor);
  AppState& s = boot();

  s.searchCloud("远方");
  EXPECT_EQ(*s.cloudSearchQuery, "远方");
  ASSERT_EQ(s.cloudSearchResults->size(), 1u);
  EXPECT_EQ(s.cloudPreview(), *s.cloudSearchResults);
  s.searchCloud("nothing like it");
  EXPECT_TRUE(s.cloudSearchResults->empty());
  EXPECT_EQ(s.cloudPreview().size(), 3u) << "an empty search previews the first rows";

  s.clearCloudCache();
  EXPECT_EQ(s.syncState->cachedCount, 0);
  EXPECT_EQ(*s.manualCount, 1);
  EXPECT_EQ(*s.autoCount, 1);
  EXPECT_EQ(logMessages().front(), "已清空云端缓存（手动记录与 AI 缓存保留）");

  s.clearAutoCache();
  EXPECT_EQ(*s.autoCount, 0);
  EXPECT_EQ(*s.manualCount, 1);
  EXPECT_EQ(logMessages().front(), "已清空 AI 自动缓存（手动记录与云端缓存保留）");
}

}  // namespace
}  // namespace kadenzo
