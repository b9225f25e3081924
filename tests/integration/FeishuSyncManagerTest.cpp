// The sync manager on a real key database (SQLite in a temporary folder), over real HTTP against
// the local cloud stand-in, with the main queue on virtual time.

#include "cloud/FeishuSyncManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "models/SongIdentityNormalizer.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/CurlHttpTransport.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "storage/KeyDatabase.h"
#include "storage/KeyDatabaseTestSupport.h"
#include "support/CloudStandIn.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeSettingsBackend.h"
#include "support/LogCapture.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using testing::CloudStandIn;
using Endpoint = CloudStandIn::Endpoint;
using Fault = CloudStandIn::Fault;
using Json = CloudStandIn::Json;

// Starts with a line break, so it adds a second line to the text it is appended to. A failed sync
// and a failed connection test expect the same hint after a refusal with code 99991672.
const std::string kPermissionHint = "\n   → 到「权限管理」开通 bitable:app，并重新创建版本发布。";

// Members are destroyed in reverse order of declaration, so manager_, declared last, goes first,
// while the database, settings, transport, queue and clock it was given still exist. A new member
// that the manager or its callbacks use belongs above manager_.
class FeishuSyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    standIn = CloudStandIn::start(&error);
    ASSERT_TRUE(standIn) << error;
    FeishuConfig config;
    config.appID = standIn->options().appID;
    config.appSecret = standIn->options().appSecret;
    config.link = standIn->baseLink();
    config.tableID = "";
    settings.setFeishuConfig(config);
  }

  // The manager under test; `options` may shorten the time-out.
  FeishuSyncManager& manager(FeishuTableClient::Options options = {}) {
    if (!manager_) {
      options.api = standIn->baseUrl();
      manager_ = std::make_unique<FeishuSyncManager>(db, settings, transport, mainQueue, clock, options);
      // Reports are recorded on the main thread, the way the application state applies them.
      manager_->onProgress = [this](const std::string& text) {
        // Progress is recorded directly, without a post, because it is expected on the main
        // thread; the check below fails the test if it comes from another one. The other two
        // callbacks may run on the sync's own thread.
        events.push_back("progress:" + text);
        EXPECT_TRUE(mainQueue.isMainThread());
      };
      manager_->onError = [this](const std::string& text) {
        // Adds 1 only when the call comes from outside the main thread. The counter is atomic
        // because that increment happens on the worker while the test reads it on the main thread.
        workerCalls += mainQueue.isMainThread() ? 0 : 1;
        // Posting keeps `events` a main-thread vector that needs no lock, and places the entry in
        // queue order. The text is captured by value because the lambda runs after this callback
        // has returned.
        mainQueue.post([this, text] { events.push_back("error:" + text); });
      };
      manager_->onStateChange = [this](const SyncState& state) {
        workerCalls += mainQueue.isMainThread() ? 0 : 1;
        mainQueue.post([this, state] {
          events.push_back("state");
          reported.push_back(state);
        });
      };
    }
    return *manager_;
  }

  // Runs one sync to its end.
  void syncToEnd() {
    // The tests read `events` right after this returns, so everything the sync posted must have
    // run before its completion does. A failed assertion here leaves only this helper, not the
    // calling test, which then goes on to its own checks.
    bool done = false;
    manager().sync(false, [&done] { done = true; });
    ASSERT_TRUE(mainQueue.runUntil([&] { return done; }, std::chrono::seconds(60)));
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a value. If no report arrives
  // in time the result is "", which equals none of the expected reports, so the caller's
  // comparison fails too.
  std::string testToEnd() {
    std::optional<std::string> report;
    manager().testConnection([&report](const std::string& r) { report = r; });
    EXPECT_TRUE(mainQueue.runUntil([&] { return report.has_value(); }, std::chrono::seconds(60)));
    return report.value_or("");
  }

  std::vector<CloudSong> mirror() { return db.allCloud(1000000); }

  // A mirrored row without an artist, in C major. Its lookup key is derived from the name and an
  // empty artist, so a test finds it with the same call, key(name, "").
  static CloudSong song(const std::string& id, const std::string& name) {
    return CloudSong{id, name, "", KeySignature{PitchClass::C, KeyMode::major}, "", SongIdentityNormalizer::key(name, "")};
  }

  std::unique_ptr<CloudStandIn> standIn;
  testing::TempDir folder;
  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue{clock};
  testing::CommitRefusal refusal;  // made before the database opens its connection
  KeyDatabase db{folder.path(), clock};
  testing::FakeSettingsBackend backend;
  testing::FakeCredentialStore credentials;
  SettingsStore settings{backend, credentials, FeishuBuiltinTexts{}};
  // Requests go through the real transport, so time-outs, oversized replies and broken bodies
  // reach the manager the way a server would cause them.
  CurlHttpTransport transport;
  std::vector<std::string> events;
  std::vector<SyncState> reported;
  std::atomic<int> workerCalls{0};
  std::unique_ptr<FeishuSyncManager> manager_;
};

// Of the three seeded rows, gone-1 and gone-2 are not among the 1234 generated records and are
// pruned, which gives the 2 in the summary line. rec5 is among them, so it is rewritten under its
// new name and counts as one of the 1234 updates.
TEST_F(FeishuSyncManagerTest, ASyncMirrorsTheCloudAndPrunesWhatItNoLongerHolds) {
  standIn->setItems(CloudStandIn::generatedItems(1234));
  db.upsertCloud({song("gone-1", "Old one"), song("gone-2", "Old two"), song("rec5", "Stale name")});
  // Moves virtual time past the seeding, so the time checked at the end can only be that of this
  // sync.
  clock.advance(std::chrono::hours(1));

  syncToEnd();

  EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:正在读取云端曲库…",
                                              "progress:同步完成：云端 1234 条，本地更新 1234 条，清理 2 条已删除",
                                              "state"}));
  EXPECT_EQ(workerCalls.load(), 1) << "the state report comes from the sync's own thread";
  EXPECT_EQ(db.cloudCount(), 1234);
  EXPECT_FALSE(db.cloud(SongIdentityNormalizer::key("Old one", "")));
  // Looks the row up by song and artist instead of by id: the record that was seeded as "Stale
  // name" must now be found under the key of its new name, still with the id rec5.
  const auto updated = db.cloud(SongIdentityNormalizer::key("Song 5", "Artist 5"));
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, "rec5");
  EXPECT_EQ(updated->key, (KeySignature{PitchClass::F, KeyMode::major}));

  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0].cachedCount, 1234);
  EXPECT_EQ(reported[0].lastError, std::nullopt);
  EXPECT_EQ(reported[0].lastSyncAt, clock.now());
  EXPECT_FALSE(manager().isSyncing());
}

TEST_F(FeishuSyncManagerTest, AnEmptyCloudTableEmptiesTheMirror) {
  struct Case {
    const char* name;
    std::vector<CloudSong> mirrored;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"rows were mirrored", {song("a", "A"), song("b", "B")}, "同步完成：云端 0 条，本地更新 0 条，清理 2 条已删除"},
      {"nothing was mirrored", {}, "同步完成：云端 0 条，本地更新 0 条"},
  };
  // The second case relies on the first having emptied the mirror. With nothing to prune, the
  // summary line leaves out the clause about removed rows instead of reporting 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    if (!c.mirrored.empty()) db.upsertCloud(c.mirrored);
    syncToEnd();
    // Index 2 is the summary, after the preparing and reading lines. at() throws if the sync
    // reported fewer events, where operator[] would read past the end.
    EXPECT_EQ(events.at(2), "progress:" + c.line);
    EXPECT_EQ(db.cloudCount(), 0);
  }
}

// Only a whole fetch that says what it holds may prune the mirror. A page that does not (no data,
// items that are not a list, a total that is not a number, no items while the total is not 0)
// fails the sync and the connection test alike, and the mirror, its marker and its count stay as
// they were; a table that is really empty still empties the mirror.
TEST_F(FeishuSyncManagerTest, OnlyAWholeReadableFetchPrunesTheMirror) {
  standIn->setItems(CloudStandIn::generatedItems(1234));
  // Each row catches a different mistake: keep-1 and gone-1 are unknown to the cloud and would
  // vanish in a wrong pruning, while rec1 exists there under another name and would be renamed by
  // a wrong write. All three go in the cases that succeed, hence the 3 in `emptied`.
  const std::vector<CloudSong> mirrored = {song("keep-1", "Kept one"), song("rec1", "Old name of rec1"),
                                           song("gone-1", "Gone one")};
  const auto unreadable = [](const std::string& reason) { return "云端的回复无法读取：" + reason + "（code -1）"; };
  const std::string emptied = "同步完成：云端 0 条，本地更新 0 条，清理 3 条已删除";
  const std::string emptyReport = "✅ 云端曲库：连接正常，可读 0 条\n   表是空的 —— 配置没问题，在表格里填入歌名、歌手和调即可。";
  struct Case {
    const char* name;
    // The `data` of the record pages that replace the stand-in's, by occurrence; the first one
    // also answers the count unless `countData` says otherwise.
    std::vector<Json> pages;
    std::optional<Json> countData;
    std::optional<std::string> failure;  // none: the sync succeeds and empties the mirror
    std::string report;                  // of the connection test
  };
  // In the short fetch the pages bring 500 + 0 records against a total of 1234, so the sync fails,
  // while the connection test sees only the count reply and reports 1234. The repeated pages bring
  // 3 × 500 = 1500 records, exactly the total, so a comparison of counts would pass and only the
  // repeated ids reveal that records are missing.
  const std::vector<Case> cases = {
      {"data:{}", {Json::object()}, std::nullopt, unreadable("没有 items"), "❌ 云端曲库：" + unreadable("没有 items")},
      {"items:null", {{{"items", nullptr}, {"has_more", false}}}, std::nullopt, unreadable("items 不是列表"),
       "❌ 云端曲库：" + unreadable("items 不是列表")},
      {"total as text", {{{"items", Json::array()}, {"has_more", false}, {"total", "1234"}}}, std::nullopt,
       unreadable("total 不是有效的数字"), "❌ 云端曲库：" + unreadable("total 不是有效的数字")},
      {"no items with a total above 0", {{{"has_more", false}, {"total", 1234}}}, std::nullopt,
       unreadable("没有 items"), "❌ 云端曲库：" + unreadable("没有 items")},
      {"empty pages that go on without a total",
       {{{"items", Json::array()}, {"has_more", true}, {"page_token", "p500"}},
        {{"items", Json::array()}, {"has_more", false}}},
       std::nullopt, unreadable("没有 total"), "❌ 云端曲库：" + unreadable("没有 total")},
      {"a short fetch",
       {{{"items", CloudStandIn::generatedItems(500)}, {"has_more", true}, {"page_token", "p500"}, {"total", 1234}},
        {{"items", Json::array()}, {"has_more", false}, {"total", 1234}}},
       Json{{"items", CloudStandIn::generatedItems(1)}, {"has_more", true}, {"page_token", "p1"}, {"total", 1234}},
       "云端返回的记录不完整：表中共 1234 条，只收到 500 条，本地缓存保持不变（code -1）",
       "✅ 云端曲库：连接正常，可读 1234 条\n   去「同步 → 全量刷新」，把这 1234 条缓存到本地。"},
      {"pages that repeat the first page's records",
       {{{"items", CloudStandIn::generatedItems(500)}, {"has_more", true}, {"page_token", "p500"}, {"total", 1500}},
        {{"items", CloudStandIn::generatedItems(500)}, {"has_more", true}, {"page_token", "p1000"}, {"total", 1500}},
        {{"items", CloudStandIn::generatedItems(500)}, {"has_more", false}, {"total", 1500}}},
       std::nullopt, unreadable("record_id 重复"),
       "✅ 云端曲库：连接正常，可读 1500 条\n   去「同步 → 全量刷新」，把这 1500 条缓存到本地。"},
      {"has_more as text", {{{"items", CloudStandIn::generatedItems(500)}, {"has_more", "true"}, {"page_token", "p500"}}},
       std::nullopt, unreadable("has_more 不是布尔值"), "❌ 云端曲库：" + unreadable("has_more 不是布尔值")},
      {"a page token that is not text",
       {{{"items", CloudStandIn::generatedItems(500)}, {"has_more", true}, {"page_token", 500}, {"total", 1234}}},
       std::nullopt, unreadable("page_token 不是文本"), "❌ 云端曲库：" + unreadable("page_token 不是文本")},
      {"a total of 0 without items", {{{"has_more", false}, {"total", 0}}}, std::nullopt, std::nullopt, emptyReport},
      {"an empty list on the only page", {{{"items", Json::array()}, {"has_more", false}}}, std::nullopt, std::nullopt,
       emptyReport},
      {"a null page token on the last page",
       {{{"items", Json::array()}, {"has_more", false}, {"page_token", nullptr}, {"total", 0}}}, std::nullopt,
       std::nullopt, emptyReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the three rows, since a case that succeeds leaves the mirror empty. The state saved
    // next has no error, so an error read after the sync is this case's own.
    db.upsertCloud(mirrored);
    ASSERT_EQ(db.saveSyncState("marker-1", std::nullopt), 1);
    const auto before = mirror();
    // Pages are replaced by occurrence, counted from 1, so neither the faults nor the requests of
    // the previous case may carry over into this one.
    standIn->clearFaults();
    standIn->clearRequests();
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      standIn->addFault(Endpoint::recordPage, static_cast<int>(i + 1),
                        Fault::json(200, {{"code", 0}, {"msg", "success"}, {"data", c.pages[i]}}));
    }
    // Occurrence 0 answers every count request. The connection test at the end of the loop body
    // asks this endpoint, so the reply has to be in place beside the record pages.
    standIn->addFault(Endpoint::recordCount, 0,
                      Fault::json(200, {{"code", 0}, {"msg", "success"}, {"data", c.countData.value_or(c.pages[0])}}));
    events.clear();
    reported.clear();
    clock.advance(std::chrono::minutes(1));

    syncToEnd();

    // A failure first sends an empty progress text, so no reading line stays behind, and then the
    // error. A success sends only its summary. The state report closes both sequences.
    const std::vector<std::string> outcome =
        c.failure ? std::vector<std::string>{"progress:", "error:云端同步失败：" + *c.failure}
                  : std::vector<std::string>{"progress:" + emptied};
    std::vector<std::string> expected = {"progress:准备同步…", "progress:正在读取云端曲库…"};
    expected.insert(expected.end(), outcome.begin(), outcome.end());
    expected.push_back("state");
    EXPECT_EQ(events, expected);
    const SyncState state = db.syncState();
    if (c.failure) {
      EXPECT_EQ(mirror(), before);
      EXPECT_EQ(state.lastError, *c.failure);
      EXPECT_EQ(state.cachedCount, 3);
    } else {
      EXPECT_EQ(db.cloudCount(), 0);
      EXPECT_EQ(state.lastError, std::nullopt);
      EXPECT_EQ(state.cachedCount, 0);
    }
    // Checked for both outcomes: the marker saved before the sync must survive a failure and also
    // a sync that empties the mirror.
    EXPECT_EQ(state.lastUpdatedAt, "marker-1");
    EXPECT_EQ(testToEnd(), c.report);
  }
}

// A record the cloud sent is never deleted from the mirror, whatever shape it comes in: one that
// cannot be read leaves its mirrored row as it was, and the sync says how many it skipped and why,
// on its line and as a warning. When records came but none can be read (a renamed column), the sync
// fails and keeps the mirror. A record without a usable id may be any mirrored row, so then nothing
// is pruned.
TEST_F(FeishuSyncManagerTest, RecordsThatCannotBeReadNeverCostTheirMirroredRows) {
  constexpr std::size_t kRecords = 300;
  // 4 + 252 = 256 bytes, while record 7 below gets 4 + 253 = 257, so the two ids lie on either
  // side of the accepted length. It is static so that the lambda that changes the records can name
  // it without a capture.
  static const std::string kLongestID = "rec9" + std::string(252, '9');
  std::vector<CloudSong> mirrored;
  for (std::size_t i = 0; i < kRecords; ++i) {
    mirrored.push_back(song("rec" + std::to_string(i), "Old name " + std::to_string(i)));
  }
  // The only mirrored row without a counterpart in the cloud, so it alone shows whether a sync
  // pruned.
  mirrored.push_back(song("gone-1", "Gone one"));
  // Generates a fresh set of 300 records for each case and lets `change` damage it, so no change
  // leaks into another case.
  const auto table = [](const std::function<void(std::vector<Json>&)>& change) {
    auto items = CloudStandIn::generatedItems(kRecords);
    change(items);
    return items;
  };
  // The value is copied to the new column before the old one is erased, so each record still holds
  // its song name, only under a column that is not looked for. All 300 are then unreadable, which
  // fails the sync instead of skipping them.
  const auto renamed = table([](std::vector<Json>& items) {
    for (auto& item : items) {
      item["fields"]["曲名"] = item["fields"]["歌名"];
      item["fields"].erase("歌名");
    }
  });
  // Ten records are changed but nine are skipped, because record 9 stays readable under its new
  // id: 300 - 9 = 291 updates. Records 0 and 1 share one reason, a name that is not text, and the
  // other seven have one each, so 2 + 7 = 9. The blank name of record 8 counts as no name. rec9
  // keeps its old name because no record carries that id now, and the long id arrives as an extra
  // row.
  const auto everyKind = table([](std::vector<Json>& items) {
    items[0]["fields"]["歌名"] = 42;
    items[1]["fields"]["歌名"] = nullptr;
    items[2]["fields"] = "歌名=Song 2";
    items[3].erase("record_id");
    items[4]["record_id"] = 4;
    items[5]["fields"]["调"] = "H";
    items[6] = "rec6";
    items[7]["record_id"] = "rec7" + std::string(253, '7');  // 257 bytes
    items[8]["fields"]["歌名"] = " \n";
    items[9]["record_id"] = kLongestID;  // 256 bytes: readable, a record of its own
  });
  // Both damaged records still carry a usable id, so their rows are known to exist in the cloud
  // and pruning can go ahead: 298 updates, rec0 and rec5 untouched, gone-1 removed.
  const auto withTheirIDs = table([](std::vector<Json>& items) {
    items[0]["fields"]["歌名"] = 42;
    items[5]["fields"]["调"] = "H";
  });
  const std::string notPruned = "，有记录没有可用的 record_id，本次不清理已删除的记录";
  const std::string everyKindSkipped =
      "跳过 9 条无法读取的记录（2 条「歌名」不是文本、1 条不是对象、1 条没有 record_id、1 条 record_id 不是文本、"
      "1 条 record_id 过长、1 条 fields 不是对象、1 条没有「歌名」、1 条「调」和「音级」都读不出基调）";
  const std::string twoSkipped = "跳过 2 条无法读取的记录（1 条「歌名」不是文本、1 条「调」和「音级」都读不出基调）";
  struct Case {
    const char* name;
    std::vector<Json> items;
    std::optional<std::string> failure;
    std::vector<std::string> outcome;  // the events between the reading line and the state
    std::set<std::string> unchanged;   // mirrored rows that keep their old names (failure: all)
    bool pruned = false;
    std::map<std::string, std::string> added = {};  // rows of new records, by id
  };
  const std::vector<Case> cases = {
      {"a renamed song column", renamed, "云端的记录都无法读取：300 条没有「歌名」（code -1）",
       {"progress:", "error:云端同步失败：云端的记录都无法读取：300 条没有「歌名」（code -1）"},
       {}},
      {"records of every unreadable kind", everyKind, std::nullopt,
       {"progress:同步完成：云端 300 条，本地更新 291 条，" + everyKindSkipped + notPruned,
        "error:云端同步" + everyKindSkipped + notPruned},
       {"rec0", "rec1", "rec2", "rec3", "rec4", "rec5", "rec6", "rec7", "rec8", "rec9"},
       false,
       {{kLongestID, "Song 9"}}},
      {"unreadable records with their ids", withTheirIDs, std::nullopt,
       {"progress:同步完成：云端 300 条，本地更新 298 条，" + twoSkipped + "，清理 1 条已删除", "error:云端同步" + twoSkipped},
       {"rec0", "rec5"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case from the same 301 rows. Without the clearing, rows added by an earlier
    // case, such as the one with the longest id, would distort the size check at the end.
    ASSERT_EQ(db.clearCloudCache().error, std::nullopt);
    ASSERT_EQ(db.upsertCloud(mirrored), static_cast<int>(mirrored.size()));
    ASSERT_EQ(db.saveSyncState("marker-1", std::nullopt), 1);
    const auto before = mirror();
    standIn->setItems(c.items);
    events.clear();
    clock.advance(std::chrono::minutes(1));

    syncToEnd();

    std::vector<std::string> expected = {"progress:准备同步…", "progress:正在读取云端曲库…"};
    expected.insert(expected.end(), c.outcome.begin(), c.outcome.end());
    expected.push_back("state");
    EXPECT_EQ(events, expected);
    EXPECT_EQ(db.syncState().lastError, c.failure);
    if (c.failure) {
      EXPECT_EQ(mirror(), before);
      continue;
    }
    std::map<std::string, std::string> names;
    for (const auto& row : mirror()) names[row.id] = row.songName;
    // A missing row makes names[id] yield "", which matches neither the old nor the new name, so a
    // lost row fails here as well as a wrongly renamed one.
    for (std::size_t i = 0; i < kRecords; ++i) {
      const std::string id = "rec" + std::to_string(i);
      const std::string name = c.unchanged.contains(id) ? "Old name " + std::to_string(i) : "Song " + std::to_string(i);
      EXPECT_EQ(names[id], name) << id;
    }
    EXPECT_EQ(names.contains("gone-1"), !c.pruned);
    for (const auto& [id, name] : c.added) EXPECT_EQ(names[id], name);
    // With every kind of damage this is 300 + 1 kept gone-1 + 1 new record = 302. When pruning
    // went ahead it is 300 + 0 + 0.
    EXPECT_EQ(names.size(), kRecords + (c.pruned ? 0 : 1) + c.added.size()) << "no unreadable record was stored";
  }
}

// The rows, the pruning and the sync state of one sync are one write: whichever commit of it fails
// (another program holding the file, a full disk), the file holds the whole sync or none of it.
TEST_F(FeishuSyncManagerTest, ASyncIsWrittenWholeOrNotAtAll) {
  standIn->setItems(CloudStandIn::generatedItems(20));
  const std::vector<CloudSong> seeded = {song("gone-1", "Gone one"), song("gone-2", "Gone two"),
                                         song("rec1", "Old name of rec1")};
  const auto file = folder.path() / "kadenzo.sqlite";
  // Queries the database file itself instead of going through `db`, because the test is about what
  // was stored, and `db` can hold a failure in memory that the file lacks.
  const auto storedIDs = [&] { return testing::rawColumn(file, "SELECT id FROM cloud_keys ORDER BY id;"); };
  std::vector<std::string> cloudIDs;
  for (int i = 0; i < 20; ++i) cloudIDs.push_back("rec" + std::to_string(i));
  // Matches the text order of the query, in which rec10 comes before rec2. Without the sort, the
  // numeric order built above would never equal the stored list.
  std::sort(cloudIDs.begin(), cloudIDs.end());
  // Each round refuses one commit, to find any point where a sync could be split. If rows, pruning
  // and state were written separately, refusing the second or third commit would leave new rows
  // beside an old state, which matches neither accepted outcome.
  for (int refused = 1; refused <= 3; ++refused) {
    SCOPED_TRACE("the sync's commit " + std::to_string(refused) + " fails");
    ASSERT_EQ(db.clearCloudCache().error, std::nullopt);
    ASSERT_EQ(db.upsertCloud(seeded), 3);
    ASSERT_EQ(db.saveSyncState("marker-1", std::nullopt), 1);
    const auto before = storedIDs();
    // The seeded state is now an hour old, so it fails the comparison built below, while a state
    // written by this sync passes it. The one second taken off there leaves room for rounding of
    // the stored time.
    clock.advance(std::chrono::hours(1));
    // Stored state: no error / count / written by this sync.
    const std::string thisSync = "last_sync_at > " + std::to_string(runtime::secondsSince1970(clock.now()) - 1);
    const auto storedState = [&] {
      return testing::rawColumn(file, "SELECT (last_error IS NULL) || '/' || cached_count || '/' || (" + thisSync +
                                          ") FROM sync_state;");
    };

    // Set only after the seeding, so the count starts with the sync's own commits, and lifted
    // right after the sync, so the next round can seed again.
    refusal.refuseOnly(refused);
    syncToEnd();
    refusal.refuseOnly(0);

    // "1/20/1" reads as no error, 20 rows, written by this sync. The other accepted state,
    // "0/3/1", is a recorded failure with the three seeded rows still counted. Rows and state must
    // match as a pair, so new rows beside a failure state fail the test.
    const bool whole = storedIDs() == cloudIDs && storedState() == std::vector<std::string>{"1/20/1"};
    const bool none = storedIDs() == before && storedState() == std::vector<std::string>{"0/3/1"};
    EXPECT_TRUE(whole || none) << "rows " << storedIDs().size() << ", state " << storedState().at(0);
  }
}

TEST_F(FeishuSyncManagerTest, AFailedSyncLeavesTheMirrorExactlyAsItWas) {
  // Created before the first case, so the check at the end covers the log lines of all of them.
  testing::LogCapture logs;
  standIn->setItems(CloudStandIn::generatedItems(1234));
  // keep-1 is not in the cloud and rec1 has another name there, so both a pruning and a partial
  // write would change the mirror. The two rows are also the cached count expected after each
  // failure.
  db.upsertCloud({song("keep-1", "Kept one"), song("rec1", "Old name of rec1")});
  const auto before = mirror();
  const std::string permission = "权限不足（code 99991672）：Access denied" + kPermissionHint;
  struct Case {
    const char* name;
    int occurrence;  // of the record page request (0: every one)
    Fault fault;
    std::string text;
    std::chrono::milliseconds timeout{20000};
    std::size_t maxPages = 1000;
    // Further record pages that are not what the stand-in would send, by occurrence.
    std::vector<std::pair<int, Fault>> laterPages = {};
  };
  const auto page = [](const Json& data) { return Fault::json(200, {{"code", 0}, {"data", data}}); };
  // The failures strike at different depths, so records already received must not reach the mirror
  // either. In the table that ends early, one good page brings 500 of 1234 records before an empty
  // last page. In the final case, page one brings 3 records and page two claims a total of 0,
  // which is below 3. The endless server is cut off by the limit of 20 pages set for that case.
  const std::vector<Case> cases = {
      {"refused on the third page", 3, Fault::json(403, {{"code", 99991672}, {"msg", "Access denied"}}), permission},
      {"a page that is not JSON", 2, Fault::reply(200, "<html>busy</html>", "text/html"), "接口返回异常（code -1）"},
      {"a page of the wrong shape", 1, Fault::json(200, {{"code", 0}, {"data", "x"}}),
       "云端的回复无法读取：data 不是对象（code -1）"},
      {"a page token that comes back", 0, Fault::repeatPageToken(), "云端分页异常：page_token 重复（code -1）"},
      {"a page of many megabytes", 2, Fault::hugeBody(24 * 1024 * 1024), "云端回复过大，已停止读取（code 23）"},
      {"a server that stalls", 3, Fault::stall(), "请求超时（20s）（code 28）", std::chrono::milliseconds(500)},
      {"a server that pages forever", 0, Fault::endlessPages(), "云端分页异常：读取 20 页后仍未结束，已停止同步（code -1）",
       std::chrono::milliseconds(20000), 20},
      {"a page without items that names a total", 1,
       Fault::json(200, {{"code", 0}, {"data", {{"has_more", false}, {"total", 1234}}}}),
       "云端的回复无法读取：没有 items（code -1）"},
      {"a server error whose body says success", 2, Fault::json(500, {{"code", 0}, {"msg", "success"}}),
       "接口返回异常：HTTP 500（code 0）"},
      {"a table that ends early", 2,
       Fault::json(200, {{"code", 0}, {"data", {{"has_more", false}, {"total", 1234}, {"items", Json::array()}}}}),
       "云端返回的记录不完整：表中共 1234 条，只收到 500 条，本地缓存保持不变（code -1）"},
      {"a code sent as text", 2, Fault::json(200, {{"code", "0"}, {"msg", "success"}}),
       "云端的回复无法读取：code 不是有效的数字（code -1）"},
      {"a page that names a next page but not whether there is one", 1,
       page({{"page_token", "p3"}, {"items", CloudStandIn::generatedItems(3)}}),
       "云端的回复无法读取：有 page_token 却没有 has_more（code -1）"},
      {"a last page whose total is below the records already received", 1,
       page({{"has_more", true}, {"page_token", "p3"}, {"items", CloudStandIn::generatedItems(3)}}),
       "云端的回复无法读取：total 为 0，少于已收到的 3 条（code -1）", std::chrono::milliseconds(20000), 1000,
       {{2, page({{"has_more", false}, {"total", 0}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn->clearFaults();
    standIn->clearRequests();
    standIn->addFault(Endpoint::recordPage, c.occurrence, c.fault);
    for (const auto& [occurrence, fault] : c.laterPages) standIn->addFault(Endpoint::recordPage, occurrence, fault);
    // manager() applies options only while building, so the previous manager has to go before this
    // case's time-out and page limit can take effect.
    manager_.reset();
    FeishuTableClient::Options options;
    options.timeout = c.timeout;
    options.maxPages = c.maxPages;
    manager(options);
    events.clear();
    reported.clear();
    clock.advance(std::chrono::minutes(1));

    syncToEnd();

    EXPECT_EQ(mirror(), before);
    EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:正在读取云端曲库…", "progress:",
                                                "error:云端同步失败：" + c.text, "state"}));
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].lastError, c.text);
    EXPECT_EQ(reported[0].lastSyncAt, clock.now());
    EXPECT_EQ(reported[0].cachedCount, 2);
    EXPECT_EQ(db.syncState().lastError, c.text);
    EXPECT_FALSE(manager().isSyncing()) << "a later sync is not dropped";
  }
  // Some failures quote what the server sent, so the captured log is searched for the app secret
  // and for the scheme word of the authorization header, which would show that a token was logged.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(standIn->options().appSecret), std::string::npos) << line;
    EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
  }
}

// A mirror that cannot be written is a failed sync with the database's reason; the mirror stays as
// it was, and the failure is the sync state until a sync succeeds (held in memory by a database
// that refuses to store it too, or cannot be opened). The database is a file of junk, or its
// commit fails.
TEST_F(FeishuSyncManagerTest, ADatabaseThatRefusesTheRowsFailsTheSyncAndKeepsTheMirror) {
  standIn->setItems(CloudStandIn::generatedItems(2));
  testing::TempDir damagedFolder("kadenzo-sync-damaged");
  // The temporary stream closes at the end of this statement, so all 8192 bytes are in the file
  // before the database opens it. They do not begin with an SQLite header, so the file cannot be
  // read as a database.
  std::ofstream(damagedFolder.path() / "kadenzo.sqlite", std::ios::binary) << std::string(8192, 'x');
  KeyDatabase damaged(damagedFolder.path(), clock);
  // An assertion, because the expected reason of the first case is built by dereferencing this
  // error.
  ASSERT_TRUE(damaged.lastError());
  db.upsertCloud({song("keep-1", "Kept one")});
  // The stored state already holds a failure, so the checks below can tell whether the new reason
  // replaced it.
  db.saveSyncState("marker-1", "an earlier failure");
  clock.advance(std::chrono::minutes(1));

  struct Case {
    const char* name;
    KeyDatabase& database;
    bool refuseCommits;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a file of junk", damaged, false, "数据库不可用：" + *damaged.lastError()},
      {"a commit that fails", db, true, "constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mirrorBefore = c.database.allCloud(1000);
    const SyncState stateBefore = c.database.syncState();
    FeishuTableClient::Options options;
    options.api = standIn->baseUrl();
    // A manager of its own, because the fixture's is tied to `db`. It also needs its own address
    // option and callbacks; the state goes to `reportedState` instead of `events`, which is why
    // the expected list has no "state" entry.
    FeishuSyncManager onDatabase(c.database, settings, transport, mainQueue, clock, options);
    events.clear();
    std::optional<SyncState> reportedState;
    onDatabase.onProgress = [this](const std::string& text) { events.push_back("progress:" + text); };
    onDatabase.onError = [this](const std::string& text) { mainQueue.post([this, text] { events.push_back("error:" + text); }); };
    onDatabase.onStateChange = [&](const SyncState& state) { mainQueue.post([&, state] { reportedState = state; }); };

    refusal.refuse(c.refuseCommits);
    bool done = false;
    onDatabase.sync(false, [&done] { done = true; });
    ASSERT_TRUE(mainQueue.runUntil([&] { return done; }, std::chrono::seconds(60)));
    refusal.refuse(false);

    const std::string failure = "写入本地数据库失败（" + c.reason + "）";
    EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:正在读取云端曲库…", "progress:",
                                                "error:云端同步失败：" + failure}));
    EXPECT_EQ(c.database.allCloud(1000), mirrorBefore);
    ASSERT_TRUE(reportedState);
    // Read after commits are allowed again, and still equal to the reported state: the failure is
    // kept although the database could not store it. Marker and count come from the state before
    // the sync; only the time and the reason are new.
    EXPECT_EQ(c.database.syncState(), *reportedState);
    EXPECT_EQ(*reportedState, (SyncState{stateBefore.lastUpdatedAt, clock.now(), stateBefore.cachedCount, failure}));
  }
}

// A sync whose state the database refuses to store is a failed sync (its state is part of its one
// write), and the state read afterwards is that attempt with the reason, not the older successful
// sync.
TEST_F(FeishuSyncManagerTest, ASyncStateThatCannotBeStoredIsReportedNotShownAsTheOlderOne) {
  // Cloud and mirror are both empty, so there is no row to write or prune and the refused commit
  // concerns the sync state alone.
  standIn->setItems({});
  ASSERT_EQ(db.saveSyncState("marker-1", std::nullopt), 1);
  const SyncState earlier = db.syncState();
  clock.advance(std::chrono::hours(1));

  refusal.refuse(true);
  syncToEnd();
  refusal.refuse(false);

  const std::string reason = "写入本地数据库失败（constraint failed）";
  EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:正在读取云端曲库…", "progress:",
                                              "error:云端同步失败：" + reason, "state"}));
  ASSERT_EQ(reported.size(), 1U);
  // The marker of the earlier success stays, while the time and the reason are those of the failed
  // attempt. The comparison with `earlier` below confirms that the two states differ at all.
  EXPECT_EQ(reported[0], (SyncState{"marker-1", clock.now(), 0, reason}));
  EXPECT_EQ(db.syncState(), reported[0]);
  EXPECT_NE(earlier, reported[0]);
}

TEST_F(FeishuSyncManagerTest, WithoutALinkOnlyTheStateIsReported) {
  FeishuConfig config = manager().config();
  // White space alone counts as no link, for the sync and for the connection test.
  config.link = " \n";
  manager().setConfig(config);
  clock.advance(std::chrono::minutes(5));

  syncToEnd();

  // A missing configuration is not announced as an error: the progress text is cleared and the
  // reason appears only in the state. The request list checked last shows that not even a token
  // was asked for.
  EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:", "state"}));
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0].lastError, "还没配置云端曲库");
  EXPECT_EQ(reported[0].lastSyncAt, clock.now());
  EXPECT_EQ(testToEnd(), "❌ 还没填表格链接");
  EXPECT_TRUE(standIn->requests().empty());
}

TEST_F(FeishuSyncManagerTest, ASecondSyncIsDroppedWhileOneRunsAndATestMayRunBesideIt) {
  standIn->setItems(CloudStandIn::generatedItems(10));
  // Stalls only the first token request. The sync stays stuck on it, while the connection test
  // started later makes a second request, which is answered.
  standIn->addFault(Endpoint::token, 1, Fault::stall());
  bool firstDone = false;
  manager().sync(false, [&] { firstDone = true; });
  ASSERT_TRUE(testing::waitUntil([&] { return standIn->stalledNow() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(manager().isSyncing());

  bool secondDone = false;
  manager().sync(true, [&] { secondDone = true; });
  // A dropped sync still calls its completion, so a caller waiting for it does not hang. The first
  // sync has not finished at that point, which shows that the second did not simply wait its turn.
  ASSERT_TRUE(mainQueue.runUntil([&] { return secondDone; }));
  EXPECT_FALSE(firstDone);

  // A test runs while the sync waits; saving a new configuration affects only what starts later.
  EXPECT_EQ(testToEnd(), "✅ 云端曲库：连接正常，可读 10 条\n   去「同步 → 全量刷新」，把这 10 条缓存到本地。");
  FeishuConfig changed = manager().config();
  changed.link = "";
  manager().setConfig(changed);
  EXPECT_EQ(settings.feishuConfig().link, "");

  standIn->releaseStalls();
  ASSERT_TRUE(mainQueue.runUntil([&] { return firstDone; }, std::chrono::seconds(60)));
  // One set of lines only: the dropped sync and the connection test added nothing. The sync also
  // finished with the link it started with, although the saved one was cleared meanwhile; the next
  // sync picks up the empty link.
  EXPECT_EQ(events, (std::vector<std::string>{"progress:准备同步…", "progress:正在读取云端曲库…",
                                              "progress:同步完成：云端 10 条，本地更新 10 条", "state"}));
  EXPECT_EQ(db.cloudCount(), 10);

  syncToEnd();
  EXPECT_EQ(reported.back().lastError, "还没配置云端曲库");
}

TEST_F(FeishuSyncManagerTest, TheConnectionTestReportsAndTouchesNothing) {
  const SyncState stored = db.syncState();
  struct Case {
    const char* name;
    std::size_t rows;
    std::optional<Fault> fault;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"rows", 1234, std::nullopt,
       "✅ 云端曲库：连接正常，可读 1234 条\n   去「同步 → 全量刷新」，把这 1234 条缓存到本地。"},
      {"no rows", 0, std::nullopt,
       "✅ 云端曲库：连接正常，可读 0 条\n   表是空的 —— 配置没问题，在表格里填入歌名、歌手和调即可。"},
      {"refused", 5, Fault::json(403, {{"code", 99991672}, {"msg", "Access denied"}}),
       "❌ 云端曲库：权限不足（code 99991672）：Access denied" + kPermissionHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn->setItems(CloudStandIn::generatedItems(c.rows));
    standIn->clearFaults();
    // Occurrence 0 refuses every count request of this case. The faults are cleared at the start
    // of each round, so a refusal cannot reach a later case.
    if (c.fault) standIn->addFault(Endpoint::recordCount, 0, *c.fault);
    EXPECT_EQ(testToEnd(), c.report);
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(db.syncState(), stored);
  EXPECT_EQ(db.cloudCount(), 0);
}

TEST_F(FeishuSyncManagerTest, TheCurrentStateCountsTheMirrorWhenNoCountIsStored) {
  db.upsertCloud({song("a", "A"), song("b", "B"), song("c", "C")});
  // Writing rows does not store a count, so the database's own state still says 0. The manager
  // then counts the mirror itself and reports 3.
  EXPECT_EQ(db.syncState().cachedCount, 0);
  EXPECT_EQ(manager().currentState().cachedCount, 3);
}

TEST_F(FeishuSyncManagerTest, DestroyingTheManagerAbandonsARunningSyncQuietly) {
  standIn->setItems(CloudStandIn::generatedItems(10));
  // Every record page stalls, so the sync is certain to be in the middle of a request when the
  // manager is destroyed.
  standIn->addFault(Endpoint::recordPage, 0, Fault::stall());
  bool done = false;
  manager().sync(false, [&] { done = true; });
  ASSERT_TRUE(testing::waitUntil([&] { return standIn->stalledNow() == 1; }, std::chrono::seconds(10)));

  manager_.reset();
  // Runs whatever the abandoned sync left in the queue. Neither the completion nor a report may
  // come out of it, not even the progress lines, since the queue has not run since the sync began.
  mainQueue.runPending();

  EXPECT_FALSE(done);
  EXPECT_EQ(events, (std::vector<std::string>{}));
  EXPECT_EQ(db.syncState(), SyncState::empty) << "an abandoned sync records no failure";
}

}  // namespace
}  // namespace kadenzo
