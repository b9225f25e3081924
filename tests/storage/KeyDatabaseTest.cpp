#include "storage/KeyDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <thread>
#include <tuple>

#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"
#include "runtime/ManualClock.h"
#include "storage/FuzzyKeyMatcher.h"
#include "storage/KeyDatabaseTestSupport.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ScopedFilePermissions.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/TestKeys.h"

namespace kadenzo {
namespace {

using testing::cloudRow;
using testing::fileText;
using testing::fillerRows;
using testing::rawColumn;
using testing::rawSql;

SongIdentity song(std::string title, std::string artist) { return {std::move(title), std::move(artist), {}, {}}; }

// Times are stored as seconds since 1970 in a double.
runtime::TimePoint asStored(runtime::TimePoint t) {
  return runtime::timePointFromSecondsSince1970(runtime::secondsSince1970(t));
}

std::optional<KeySignature> keyOf(const std::optional<ManualKeyRecord>& record) {
  if (!record) return std::nullopt;
  return record->key;
}

std::vector<std::string> ids(const std::vector<CloudSong>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// What a match found: the row, how and how far.
struct Found {
  std::string id;
  CloudMatch::Kind kind = CloudMatch::Kind::exact;
  int distance = 0;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.id << " " << rawValue(f.kind) << " " << f.distance;
}
std::optional<Found> found(const std::optional<CloudMatch>& match) {
  if (!match) return std::nullopt;
  return Found{match->song.id, match->kind, match->distance};
}

// The first column pairs of a query with at most one text parameter, on a connection of its own.
std::vector<std::pair<std::string, std::string>> rawPairs(const std::filesystem::path& file, const std::string& sql,
                                                          const std::optional<std::string>& parameter = std::nullopt) {
  std::vector<std::pair<std::string, std::string>> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      if (parameter) sqlite3_bind_text(s, 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
      const auto text = [s](int column) {
        const auto* t = sqlite3_column_text(s, column);
        if (t == nullptr) return std::string();
        return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
      };
      while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(text(0), text(1));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db);
  return out;
}

// The fuzzy scan worked out the plain way: the first 50,000 rows of a plain read of the table,
// every key compared with the edit distance; the first row at the smallest accepted distance wins.
std::optional<Found> plainScan(const std::filesystem::path& file, const std::vector<std::string>& candidates) {
  std::optional<Found> result;
  for (const auto& [id, rowKey] : rawPairs(file, "SELECT id, song_key, song_name, artist, key_root, scale, updated_at\n"
                                                 "FROM cloud_keys LIMIT 50000;")) {
    if (rowKey.empty()) continue;
    std::optional<int> distance;
    for (const std::string& candidate : candidates) {
      if (candidate.empty()) continue;
      const int d = SongIdentityNormalizer::levenshtein(candidate, rowKey);
      if (d > FuzzyKeyMatcher::maximumDistance(text::graphemeCount(candidate))) continue;
      if (!distance || d < *distance) distance = d;
    }
    if (distance && (!result || *distance < result->distance)) result = Found{id, CloudMatch::Kind::fuzzy, *distance};
  }
  return result;
}

// The whole match the plain way: the first row with the song's key, then with the swapped key,
// then the plain scan.
std::optional<Found> plainMatch(const std::filesystem::path& file, const SongIdentity& song) {
  const std::string key = SongIdentityNormalizer::key(song.title, song.artist);
  const std::string swapped = SongIdentityNormalizer::key(song.artist, song.title);
  for (const std::string& k : {key, swapped}) {
    const auto exact = rawPairs(file, "SELECT id, song_key FROM cloud_keys WHERE song_key = ? LIMIT 1;", k);
    if (!exact.empty()) return Found{exact[0].first, CloudMatch::Kind::exact, 0};
  }
  return plainScan(file, {key, swapped});
}

class KeyDatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder.path() / "kadenzo.sqlite"; }

  testing::TempDir folder{"kadenzo-db"};
  runtime::ManualClock clock;
  std::unique_ptr<KeyDatabase> db = std::make_unique<KeyDatabase>(folder.path(), clock);
};

TEST_F(KeyDatabaseTest, CreatesItsFileAndSchemaAndKeepsEverythingAcrossReopening) {
  EXPECT_EQ(db->fileURL(), file());
  EXPECT_EQ(rawColumn(file(), "PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
  EXPECT_EQ(rawColumn(file(), "SELECT name FROM sqlite_master ORDER BY name;"),
            (std::vector<std::string>{"auto_keys", "cloud_keys", "idx_cloud_song_key", "manual_keys",
                                      "sqlite_autoindex_auto_keys_1", "sqlite_autoindex_cloud_keys_1",
                                      "sqlite_autoindex_manual_keys_1", "sync_state"}));

  const auto manual = db->saveManual(song("blueharbor", "miralane"), kDMinor).record;
  db->saveAuto(song("nightrain", "kai"), kEMajor);
  ASSERT_EQ(db->upsertCloud({cloudRow("rec1", "miralane_blueharbor")}), 1);
  db->saveSyncState("marker-1", std::nullopt);
  const SyncState state = db->syncState();

  db.reset();
  db = std::make_unique<KeyDatabase>(folder.path(), clock);
  EXPECT_EQ(db->manual("miralane_blueharbor"), manual);
  ASSERT_TRUE(db->autoRecord("kai_nightrain"));
  EXPECT_EQ(db->autoRecord("kai_nightrain")->hits, 1);
  EXPECT_EQ(db->cloudCount(), 1);
  EXPECT_EQ(db->syncState(), state);
  EXPECT_EQ(rawColumn(file(), "SELECT COUNT(*) FROM sync_state;"), std::vector<std::string>{"1"});
  EXPECT_EQ(db->lastError(), std::nullopt);
}

TEST_F(KeyDatabaseTest, ManualCorrectionsAreReplacedListedNewestFirstAndRemoved) {
  const auto [first, error] = db->saveManual(song("blueharbor", "miralane"), kDMinor);
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(first.songKey, SongIdentityNormalizer::key("blueharbor", "miralane"));
  EXPECT_EQ(first.title, "blueharbor");
  EXPECT_EQ(first.artist, "miralane");
  EXPECT_EQ(first.updatedAt, clock.now());
  EXPECT_EQ(db->manual(first.songKey), first);

  clock.advance(runtime::fromSeconds(10.25));
  db->saveManual(song("nightrain", "kai"), kEMajor);
  clock.advance(runtime::fromSeconds(5));
  const auto replaced = db->saveManual(song("blueharbor", "miralane"), kEMajor).record;
  EXPECT_EQ(replaced.updatedAt, asStored(clock.now()));
  EXPECT_EQ(db->manual(first.songKey), replaced);

  const auto all = db->allManual();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], replaced);
  EXPECT_EQ(all[1].songKey, "kai_nightrain");

  db->removeManual(first.songKey);
  EXPECT_EQ(db->manual(first.songKey), std::nullopt);
  EXPECT_EQ(db->allManual().size(), 1u);
}

TEST_F(KeyDatabaseTest, AnalysisResultsCountHitsAndAreCleared) {
  db->saveAuto(song("blueharbor", "miralane"), kDMinor);
  clock.advance(runtime::fromSeconds(1));
  db->saveAuto(song("nightrain", "kai"), kDMinor);
  clock.advance(runtime::fromSeconds(1));
  db->saveAuto(song("blueharbor", "miralane"), kDMinor);
  clock.advance(runtime::fromSeconds(1));
  db->saveAuto(song("blueharbor", "miralane"), kEMajor);

  const auto record = db->autoRecord("miralane_blueharbor");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hits, 3);
  EXPECT_EQ(record->key, kEMajor);
  EXPECT_EQ(record->updatedAt, asStored(clock.now()));
  const auto all = db->allAuto();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].songKey, "miralane_blueharbor");

  EXPECT_EQ(db->clearAutoCache(), 2);
  EXPECT_TRUE(db->allAuto().empty());
  EXPECT_EQ(db->autoRecord("miralane_blueharbor"), std::nullopt);
}

TEST_F(KeyDatabaseTest, RowsWrittenByOthersAreReadByTheReadingRules) {
  ASSERT_EQ(rawSql(file(),
                   "INSERT INTO manual_keys VALUES ('m12', 't', 'a', 12, 'Minor', 0);"
                   "INSERT INTO manual_keys VALUES ('m-1', 't', 'a', -1, 'minor', 0);"
                   "INSERT INTO auto_keys VALUES ('a11', 't', 'a', 11, 'MINOR', 4, 0);"
                   "INSERT INTO cloud_keys VALUES ('cnull', 'knull', '', '', NULL, NULL, '');"
                   "INSERT INTO cloud_keys VALUES ('c7', 'k7', 'n', 'a', 7, 'Minor', '17');"),
            "");
  const struct {
    const char* name;
    std::optional<KeySignature> actual;
    KeySignature expected;
  } cases[] = {
      {"root 12 reads as A", db->manual("m12") ? std::optional(db->manual("m12")->key) : std::nullopt,
       {PitchClass::A, KeyMode::minor}},
      {"root -1 reads as A, lower-case minor as major",
       db->manual("m-1") ? std::optional(db->manual("m-1")->key) : std::nullopt, {PitchClass::A, KeyMode::major}},
      {"upper-case MINOR reads as major", db->autoRecord("a11") ? std::optional(db->autoRecord("a11")->key) : std::nullopt,
       {PitchClass::B, KeyMode::major}},
      {"NULL cloud root reads as C, NULL scale as major",
       db->cloud("knull") ? std::optional(db->cloud("knull")->key) : std::nullopt, {PitchClass::C, KeyMode::major}},
      {"a stored key", db->cloud("k7") ? std::optional(db->cloud("k7")->key) : std::nullopt,
       {PitchClass::G, KeyMode::minor}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.actual);
    EXPECT_EQ(*c.actual, c.expected);
  }
  EXPECT_EQ(db->cloud("k7")->updatedAt, "17");
  EXPECT_EQ(db->autoRecord("a11")->hits, 4);
}

TEST_F(KeyDatabaseTest, ExactAndSwappedMatchesComeBeforeTheFuzzyScan) {
  const std::string key = SongIdentityNormalizer::key("blueharbor", "miralane");
  const std::string swapped = SongIdentityNormalizer::key("miralane", "blueharbor");
  ASSERT_EQ(db->upsertCloud({cloudRow("near", key + "x"), cloudRow("swapped", swapped)}), 2);

  // The swapped row is exact although another row is one edit away from the song's own key.
  auto match = db->matchCloud(song("blueharbor", "miralane"));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->song.id, "swapped");
  EXPECT_EQ(match->kind, CloudMatch::Kind::exact);
  EXPECT_EQ(match->distance, 0);

  ASSERT_EQ(db->upsertCloud({cloudRow("own", key)}), 1);
  EXPECT_EQ(db->matchCloud(song("blueharbor", "miralane"))->song.id, "own");

  db->clearCloudCache();
  ASSERT_EQ(db->upsertCloud({cloudRow("near", key + "x")}), 1);
  match = db->matchCloud(song("blueharbor", "miralane"));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->kind, CloudMatch::Kind::fuzzy);
  EXPECT_EQ(match->distance, 1);
  EXPECT_EQ(match->detail(), "云端模糊匹配（编辑距离 1）");
}

TEST_F(KeyDatabaseTest, ASongWithoutTitleOrArtistMatchesOnlyARowWithAnEmptyKey) {
  ASSERT_EQ(db->upsertCloud({cloudRow("one-letter", "a")}), 1);
  // One edit from "a" would be accepted, but there is no candidate key to compare.
  EXPECT_EQ(db->matchCloud(song("", "")), std::nullopt);
  EXPECT_EQ(db->fuzzyCloud("b", std::nullopt)->song.id, "one-letter");

  ASSERT_EQ(db->upsertCloud({cloudRow("empty", "")}), 1);
  const auto match = db->matchCloud(song("", ""));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->song.id, "empty");
  EXPECT_EQ(match->kind, CloudMatch::Kind::exact);
  // Rows with an empty key never take part in the fuzzy scan.
  db->clearCloudCache();
  ASSERT_EQ(db->upsertCloud({cloudRow("empty", "")}), 1);
  EXPECT_EQ(db->fuzzyCloud("b", std::nullopt), std::nullopt);
}

// A key of `n` characters from `alphabet`, and the same key with its last `d` characters replaced
// by characters it does not contain (edit distance d).
std::pair<std::string, std::string> keyAndNeighbour(const std::vector<std::string>& alphabet, int n, int d) {
  std::string key;
  std::string neighbour;
  for (int i = 0; i < n; ++i) {
    key += alphabet[static_cast<std::size_t>(i) % alphabet.size()];
    neighbour += i >= n - d ? std::to_string((i % 9) + 1) : alphabet[static_cast<std::size_t>(i) % alphabet.size()];
  }
  return {key, neighbour};
}

TEST_F(KeyDatabaseTest, FuzzyMatchesAreAcceptedUpToTheBoundForTheKeyLength) {
  const std::vector<std::string> latin{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                       "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  const std::vector<std::string> hanzi{"夜", "空", "中", "最", "亮", "的", "星", "远", "方", "灯"};
  // Letters with a combining accent: one character of two code points each.
  const std::vector<std::string> accented{"e\u0301", "a\u0300", "o\u0302", "u\u0308", "i\u0301", "n\u0303"};
  const struct {
    const char* name;
    const std::vector<std::string>& alphabet;
    int length;
    int distance;
    bool accepted;
  } cases[] = {
      {"4 characters, 1 edit", latin, 4, 1, true},      {"4 characters, 2 edits", latin, 4, 2, false},
      {"5 characters, 2 edits", latin, 5, 2, true},     {"5 characters, 3 edits", latin, 5, 3, false},
      {"12 characters, 2 edits", latin, 12, 2, true},   {"12 characters, 3 edits", latin, 12, 3, false},
      {"13 characters, 2 edits", latin, 13, 2, true},   {"13 characters, 3 edits", latin, 13, 3, false},
      {"17 characters, 2 edits", latin, 17, 2, true},   {"17 characters, 3 edits", latin, 17, 3, false},
      {"18 characters, 3 edits", latin, 18, 3, true},   {"18 characters, 4 edits", latin, 18, 4, false},
      {"24 characters, 4 edits", latin, 24, 4, true},   {"24 characters, 5 edits", latin, 24, 5, false},
      {"8 characters, identical", latin, 8, 0, true},                {"4 ideographs (12 bytes), 1 edit", hanzi, 4, 1, true},
      {"4 ideographs, 2 edits", hanzi, 4, 2, false},    {"13 ideographs, 2 edits", hanzi, 13, 2, true},
      {"4 accented letters, 1 edit", accented, 4, 1, true}, {"4 accented letters, 2 edits", accented, 4, 2, false},
      {"5 accented letters, 2 edits", accented, 5, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [key, neighbour] = keyAndNeighbour(c.alphabet, c.length, c.distance);
    db->clearCloudCache();
    ASSERT_EQ(db->upsertCloud({cloudRow("row", neighbour)}), 1);
    const auto match = db->fuzzyCloud(key, std::nullopt);
    EXPECT_EQ(found(match), plainScan(file(), {key}));
    if (c.accepted) {
      ASSERT_TRUE(match);
      EXPECT_EQ(match->kind, CloudMatch::Kind::fuzzy);
      EXPECT_EQ(match->distance, c.distance);
    } else {
      EXPECT_EQ(match, std::nullopt);
    }
  }
}

TEST_F(KeyDatabaseTest, TheClosestRowWinsAndTheEarlierRowWinsATie) {
  // Storage order, not identifier order, decides a tie.
  ASSERT_EQ(db->upsertCloud({cloudRow("z-first", "abcdeX"), cloudRow("a-second", "abcdeY")}), 2);
  auto match = db->fuzzyCloud("abcdef", std::nullopt);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->song.id, "z-first");
  EXPECT_EQ(match->distance, 1);

  // A later, strictly closer row replaces it; the alternate key counts as well.
  ASSERT_EQ(db->upsertCloud({cloudRow("alternate", "uvwxyz")}), 1);
  match = db->fuzzyCloud("abcdef", std::string("uvwxyz"));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->song.id, "alternate");
  EXPECT_EQ(match->distance, 0);
  EXPECT_EQ(match->kind, CloudMatch::Kind::fuzzy);
}

// The match gives what the plain scan gives, on mirrors where storage order, key order and
// identifier order disagree, and on keys whose characters are several code points.
TEST_F(KeyDatabaseTest, TheMatchIsThePlainScansMatch) {
  using Rows = std::vector<std::pair<std::string, std::string>>;  // id, song key, in writing order
  const std::string key = SongIdentityNormalizer::key("blueharbor", "miralane");       // "miralane_blueharbor"
  const std::string swapped = SongIdentityNormalizer::key("miralane", "blueharbor");  // "blueharbor_miralane"
  const SongIdentity harbor = song("blueharbor", "miralane");
  const SongIdentity plain = song("abcdef", "");
  const struct {
    const char* name;
    Rows rows;
    Rows thenRows;    // written afterwards through the database
    std::string sql;  // then run on another connection
    SongIdentity query;
    std::optional<Found> expected;
  } cases[] = {
      {"the song's own key", {{"near", key + "x"}, {"own", key}}, {}, "", harbor, Found{"own"}},
      {"title and artist swapped, though another row is one edit away",
       {{"near", key + "x"}, {"swapped", swapped}}, {}, "", harbor, Found{"swapped"}},
      {"two rows with the song's key: the first one", {{"b", key}, {"a", key}}, {}, "", harbor, Found{"b"}},
      {"one edit away", {{"far", "zzzz"}, {"near", key + "x"}}, {}, "", harbor,
       Found{"near", CloudMatch::Kind::fuzzy, 1}},
      {"the swapped key is the closer one", {{"own-2", key + "xy"}, {"swapped-1", swapped + "x"}}, {}, "", harbor,
       Found{"swapped-1", CloudMatch::Kind::fuzzy, 1}},
      {"a later, strictly closer row wins", {{"two", "abcdxy"}, {"one", "abcdex"}}, {}, "", plain,
       Found{"one", CloudMatch::Kind::fuzzy, 1}},
      {"a tie goes to storage order, not key order", {{"y", "abcdey"}, {"x", "abcdex"}}, {}, "", plain,
       Found{"y", CloudMatch::Kind::fuzzy, 1}},
      {"a row rewritten in place keeps its place", {{"y", "abcdey"}, {"x", "abcdex"}}, {{"y", "abcdez"}}, "", plain,
       Found{"y", CloudMatch::Kind::fuzzy, 1}},
      {"a row deleted and written again goes to the end", {{"y", "abcdey"}, {"x", "abcdex"}}, {},
       "DELETE FROM cloud_keys WHERE id = 'y';"
       "INSERT INTO cloud_keys (id, song_key) VALUES ('y', 'abcdey');",
       plain, Found{"x", CloudMatch::Kind::fuzzy, 1}},
      {"a decomposed key equals the composed one", {{"nfd", "cafe\u0301s"}}, {}, "", song("cafés", ""),
       Found{"nfd", CloudMatch::Kind::fuzzy, 0}},
      {"Hangul jamo equal their syllable", {{"jamo", "\u1100\u1161\u11A8\u1112\u1161\u11AB"}}, {}, "",
       song("각한", ""), Found{"jamo", CloudMatch::Kind::fuzzy, 0}},
      {"letters that keep their mark: one edit of four", {{"marks", "q\u0331q\u0331q\u0331x"}}, {}, "",
       song("q\u0331q\u0331q\u0331q\u0331", ""), Found{"marks", CloudMatch::Kind::fuzzy, 1}},
      {"letters that keep their mark: two edits of four", {{"marks", "q\u0331q\u0331xx"}}, {}, "",
       song("q\u0331q\u0331q\u0331q\u0331", ""), std::nullopt},
      {"a mark on another letter is another character", {{"marks", "x\u0331q\u0331q\u0331q\u0331"}}, {}, "",
       song("q\u0331q\u0331q\u0331q\u0331", ""), Found{"marks", CloudMatch::Kind::fuzzy, 1}},
      {"nothing within the bound", {{"far", "abxyzw"}}, {}, "", plain, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->clearCloudCache();
    std::vector<CloudSong> written;
    for (const auto& [id, songKey] : c.rows) written.push_back(cloudRow(id, songKey, "name " + id));
    ASSERT_EQ(db->upsertCloud(written), static_cast<int>(written.size()));
    for (const auto& [id, songKey] : c.thenRows) ASSERT_EQ(db->upsertCloud({cloudRow(id, songKey, "name " + id)}), 1);
    if (!c.sql.empty()) {
      ASSERT_EQ(rawSql(file(), c.sql), "");
    }

    const auto match = db->matchCloud(c.query);
    EXPECT_EQ(plainMatch(file(), c.query), c.expected);
    EXPECT_EQ(found(match), c.expected);
    // The whole row comes back, as stored.
    if (match && c.sql.empty()) {
      EXPECT_EQ(match->song.songName, "name " + match->song.id);
    }
  }
  EXPECT_EQ(db->lastError(), std::nullopt);
}

TEST_F(KeyDatabaseTest, TheFuzzyScanLooksAtTheFirst50000RowsOnly) {
  ASSERT_EQ(db->upsertCloud(fillerRows("filler", KeyDatabase::kFuzzyScanLimit)), KeyDatabase::kFuzzyScanLimit);
  ASSERT_EQ(db->upsertCloud({cloudRow("late", "abcdeX")}), 1);
  EXPECT_EQ(db->fuzzyCloud("abcdef", std::nullopt), std::nullopt);
  // The exact lookup goes through the index and is not limited.
  EXPECT_EQ(db->cloud("abcdeX")->id, "late");

  // With one filler row gone, the late row is the 50,000th.
  std::unordered_set<std::string> keep;
  for (int i = 1; i < KeyDatabase::kFuzzyScanLimit; ++i) keep.insert("filler-" + std::to_string(i));
  keep.insert("late");
  ASSERT_EQ(db->pruneCloud(keep), 1);
  const auto match = db->fuzzyCloud("abcdef", std::nullopt);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->song.id, "late");

  // A row with an empty key is never a match but still one of the rows looked at, and a row
  // rewritten in place keeps its place.
  ASSERT_EQ(db->upsertCloud({cloudRow("filler-1", "")}), 1);
  EXPECT_EQ(db->fuzzyCloud("abcdef", std::nullopt)->song.id, "late");
  ASSERT_EQ(db->upsertCloud({cloudRow("filler-2", "abcdeY")}), 1);
  EXPECT_EQ(db->fuzzyCloud("abcdef", std::nullopt)->song.id, "filler-2");
  ASSERT_EQ(db->upsertCloud({cloudRow("late", "abcdef")}), 1);
  EXPECT_EQ(db->fuzzyCloud("abcdef", std::nullopt)->distance, 0);
}

// The fuzzy match answers from a copy of the mirror's keys in memory: every write must reach it
// before the next match, in every way the mirror can change.
TEST_F(KeyDatabaseTest, EveryWriteOfTheMirrorIsSeenByTheNextMatch) {
  const auto match = [&] { return found(db->fuzzyCloud("abcdef", std::nullopt)); };
  ASSERT_EQ(db->upsertCloud({cloudRow("two", "abcdxy")}), 1);
  EXPECT_EQ(match(), (Found{"two", CloudMatch::Kind::fuzzy, 2}));

  const struct {
    const char* name;
    std::function<void()> write;
    std::optional<Found> expected;
  } steps[] = {
      {"a sync adds a closer row", [&] { db->upsertCloud({cloudRow("one", "abcdex")}); },
       Found{"one", CloudMatch::Kind::fuzzy, 1}},
      {"a sync changes that row's key", [&] { db->upsertCloud({cloudRow("one", "qqqqqq")}); },
       Found{"two", CloudMatch::Kind::fuzzy, 2}},
      {"a sync prunes the matching row", [&] { db->pruneCloud({"one"}); }, std::nullopt},
      {"a sync brings it back", [&] { db->upsertCloud({cloudRow("two", "abcdxy")}); },
       Found{"two", CloudMatch::Kind::fuzzy, 2}},
      {"the mirror is cleared", [&] { db->clearCloudCache(); }, std::nullopt},
      {"another connection adds a row",
       [&] { rawSql(file(), "INSERT INTO cloud_keys (id, song_key) VALUES ('o', 'abcdeg');"); },
       Found{"o", CloudMatch::Kind::fuzzy, 1}},
      {"another connection changes its key",
       [&] { rawSql(file(), "UPDATE cloud_keys SET song_key = 'abcdef' WHERE id = 'o';"); },
       Found{"o", CloudMatch::Kind::fuzzy, 0}},
      {"another connection deletes it", [&] { rawSql(file(), "DELETE FROM cloud_keys;"); }, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    EXPECT_EQ(match(), step.expected);
    // Asked again, with nothing written in between, the answer stays.
    EXPECT_EQ(match(), step.expected);
  }
  EXPECT_EQ(db->lastError(), std::nullopt);
}

TEST_F(KeyDatabaseTest, AnotherProcessWritingTheFileIsSeenByTheNextMatch) {
  ASSERT_EQ(db->upsertCloud({cloudRow("mine", "zzzz")}), 1);
  EXPECT_EQ(db->fuzzyCloud("kez1", std::nullopt), std::nullopt);

  // The child writes rows "row-0" to "row-2" with the keys "key0" to "key2" and exits.
  testing::ServiceProcess::Options options;
  options.argv = {KADENZO_UPSERT_CHILD, folder.path().string(), "other", "3"};
  options.logFile = folder.path() / "child.log";
  std::string error;
  auto child = testing::ServiceProcess::start(options, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(testing::waitUntil([&] { return !child->isRunning(); }, std::chrono::seconds(60)));
  ASSERT_EQ(child->exitStatus(), 0) << child->logText();

  EXPECT_EQ(found(db->fuzzyCloud("kez1", std::nullopt)), (Found{"row-1", CloudMatch::Kind::fuzzy, 1}));
  EXPECT_EQ(db->fuzzyCloud("kez1", std::nullopt)->song.songName, "other 1");
}

TEST_F(KeyDatabaseTest, SearchFollowsLikeIncludingTheUsersWildcards) {
  ASSERT_EQ(db->upsertCloud({cloudRow("love", "k1", "100% Love", "Mira"), cloudRow("ab", "k2", "a_b", "Kai"),
                             cloudRow("axb", "k3", "axb", "Kai"),
                             cloudRow("harbor", "miralane_blueharbor", "Blue Harbor", "Mira Lane"),
                             cloudRow("path", "k5", "C:\\music", "Lee")}),
            5);
  const std::vector<std::string> all{"love", "ab", "axb", "harbor", "path"};
  const struct {
    const char* query;
    int limit;
    std::vector<std::string> expected;
  } cases[] = {
      {"a_b", 120, {"ab", "axb", "harbor"}},  // "_" is any one character ("Harbor": a-r-b)
      {"ra%ne", 120, {"harbor"}},             // "%" is anything ("Mira Lane")
      {"C:\\m", 120, {"path"}},               // "\" is no escape character
      {"100%", 120, {"love"}},
      {"  blue HARBOR \n", 120, {"harbor"}},  // trimmed; ASCII letters in any case
      {"miralane", 120, {"harbor"}},      // the compact form matches the song key
      {"kai", 120, {"ab", "axb"}},
      {"' OR 1=1 --", 120, {}},
      {"-", 120, all},                    // nothing left to compare: every row
      {"-", 2, {"love", "ab"}},
      {"", 120, all},                     // blank: the rows by name
      {" ", 0, {"love"}},
      {"kai", -3, {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("query '") + c.query + "' limit " + std::to_string(c.limit));
    EXPECT_EQ(ids(db->searchCloud(c.query, c.limit)), c.expected);
  }
  EXPECT_EQ(ids(db->allCloud(120)), all);
  EXPECT_EQ(ids(db->allCloud(0)), std::vector<std::string>{"love"});
  EXPECT_EQ(db->lastError(), std::nullopt);
}

TEST_F(KeyDatabaseTest, UpsertReplacesRowsByIdentifierAndPruneKeepsTheGivenOnes) {
  ASSERT_EQ(db->upsertCloud({cloudRow("r1", "k1", "one"), cloudRow("r2", "k2", "two"), cloudRow("r3", "k3", "three")}),
            3);
  CloudSong changed = cloudRow("r2", "k2b", "two again", "someone", kEMajor);
  changed.updatedAt = "";
  EXPECT_EQ(db->upsertCloud({changed}), 1);
  EXPECT_EQ(db->cloud("k2b"), changed);
  EXPECT_EQ(db->cloud("k2"), std::nullopt);
  EXPECT_EQ(db->cloudCount(), 3);
  EXPECT_EQ(db->upsertCloud({}), 0);

  EXPECT_EQ(db->pruneCloud({"r1", "r2", "r3", "unknown"}), 0);
  EXPECT_EQ(db->pruneCloud({"r2"}), 2);
  EXPECT_EQ(ids(db->allCloud(10)), std::vector<std::string>{"r2"});
  EXPECT_EQ(db->pruneCloud({}), 1);
  EXPECT_EQ(db->cloudCount(), 0);
}

// A sync is one write: its rows, the rows it prunes (only when asked to) and its sync state.
TEST_F(KeyDatabaseTest, ASyncWritesItsRowsPruningAndStateTogether) {
  ASSERT_EQ(db->upsertCloud({cloudRow("r1", "k1", "one"), cloudRow("r2", "k2", "two"), cloudRow("r3", "k3", "three")}),
            3);
  ASSERT_EQ(db->saveSyncState("marker-1", "an earlier failure"), 1);
  clock.advance(runtime::fromSeconds(60));

  const KeyDatabase::SyncWrite written =
      db->writeCloudSync({cloudRow("r1", "k1", "one again"), cloudRow("r4", "k4", "four")}, {"r1", "r2", "r4"}, true);
  EXPECT_EQ(written.error, std::nullopt);
  EXPECT_EQ(written.updated, 2);
  EXPECT_EQ(written.pruned, 1);
  EXPECT_EQ(ids(db->allCloud(10)), (std::vector<std::string>{"r4", "r1", "r2"}));
  EXPECT_EQ(db->cloud("k1")->songName, "one again");
  EXPECT_EQ(db->syncState(), (SyncState{"marker-1", asStored(clock.now()), 3, std::nullopt}));

  // Without pruning nothing goes.
  const KeyDatabase::SyncWrite kept = db->writeCloudSync({cloudRow("r5", "k5", "five")}, {"r5"}, false);
  EXPECT_EQ(kept.error, std::nullopt);
  EXPECT_EQ(kept.pruned, 0);
  EXPECT_EQ(db->cloudCount(), 4);
  EXPECT_EQ(db->syncState().cachedCount, 4);
}

// A bulk write is all or nothing: a failed commit leaves the mirror as it was and says why.
TEST(KeyDatabaseFaultTest, ABulkWriteWhoseCommitFailsKeepsNothingAndSaysWhy) {
  testing::CommitRefusal refusal;
  testing::TempDir folder("kadenzo-db-commit");
  KeyDatabase db(folder.path());
  ASSERT_EQ(db.upsertCloud({cloudRow("r1", "k1", "one"), cloudRow("r2", "k2", "two")}), 2);
  const auto before = db.allCloud(10);

  refusal.refuse(true);
  const KeyDatabase::WriteResult upserted = db.upsertCloud({cloudRow("r1", "k1", "changed"), cloudRow("r3", "k3")});
  EXPECT_EQ(upserted.rows, 0);
  EXPECT_EQ(upserted.error, "constraint failed");
  const KeyDatabase::WriteResult pruned = db.pruneCloud({"r1"});
  EXPECT_EQ(pruned.rows, 0);
  EXPECT_EQ(pruned.error, "constraint failed");
  const KeyDatabase::SyncWrite synced = db.writeCloudSync({cloudRow("r3", "k3")}, {"r3"}, true);
  EXPECT_EQ(synced.error, "constraint failed");
  EXPECT_EQ(synced.updated, 0);
  refusal.refuse(false);

  EXPECT_EQ(db.allCloud(10), before);
  EXPECT_EQ(db.syncState(), SyncState::empty) << "the sync's state went with its rows";
  EXPECT_EQ(rawColumn(folder.path() / "kadenzo.sqlite", "SELECT COUNT(*) FROM cloud_keys;"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(db.upsertCloud({cloudRow("r3", "k3")}), 1) << "the connection is usable again";
}

// Every write says when the database refused it, and why; nothing of it is kept. A sync state that
// could not be stored is not replaced by the older stored one when read.
TEST(KeyDatabaseFaultTest, RefusedWritesSayWhyAndKeepNothing) {
  testing::CommitRefusal refusal;
  testing::TempDir folder("kadenzo-db-refused");
  runtime::ManualClock clock;
  KeyDatabase db(folder.path(), clock);
  const SongIdentity kept = song("blueharbor", "miralane");
  ASSERT_FALSE(db.saveManual(kept, kDMinor).error);
  ASSERT_EQ(db.saveAuto(kept, kDMinor), 1);
  ASSERT_EQ(db.upsertCloud({cloudRow("r1", "k1")}), 1);
  ASSERT_EQ(db.saveSyncState("marker-1", std::nullopt), 1);
  const SyncState stored = db.syncState();
  clock.advance(runtime::fromSeconds(60));

  refusal.refuse(true);
  const struct {
    const char* name;
    std::function<KeyDatabase::WriteResult()> write;
  } writes[] = {
      {"removeManual", [&] { return db.removeManual("miralane_blueharbor"); }},
      {"saveAuto", [&] { return db.saveAuto(kept, kEMajor); }},
      {"clearAutoCache", [&] { return db.clearAutoCache(); }},
      {"clearCloudCache", [&] { return db.clearCloudCache(); }},
      {"saveSyncState", [&] { return db.saveSyncState(std::nullopt, std::nullopt); }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    const KeyDatabase::WriteResult result = w.write();
    EXPECT_EQ(result.error, "constraint failed");
    EXPECT_EQ(result.rows, 0);
  }
  EXPECT_EQ(db.syncState(), (SyncState{"marker-1", asStored(clock.now()), 1,
                                       "同步状态未能写入本地数据库：constraint failed"}))
      << "the failed attempt, not the older successful sync";
  refusal.refuse(false);

  EXPECT_EQ(db.manual("miralane_blueharbor")->key, kDMinor);
  EXPECT_EQ(db.autoRecord("miralane_blueharbor")->hits, 1);
  EXPECT_EQ(db.cloudCount(), 1);
  EXPECT_EQ(rawColumn(folder.path() / "kadenzo.sqlite", "SELECT COUNT(*) FROM sync_state WHERE last_error IS NULL;"),
            std::vector<std::string>{"1"})
      << "the file still holds the older state";
  ASSERT_EQ(db.saveSyncState(std::nullopt, std::nullopt), 1);
  EXPECT_EQ(db.syncState(), (SyncState{"marker-1", asStored(clock.now()), 1, std::nullopt}));
  EXPECT_NE(stored.lastSyncAt, db.syncState().lastSyncAt);
  EXPECT_EQ(db.removeManual("miralane_blueharbor"), 1);
}

// A file in write-ahead mode whose "-wal" file cannot be made (a full disk; here a folder in its
// place, which stops the root user too, where file permissions would not) is read all the same,
// and written as soon as that works again.
TEST(KeyDatabaseFileTest, AFileThatCannotBeOpenedForWritingIsReadAndWrittenOnceItCan) {
  testing::TempDir folder("kadenzo-db-readonly");
  {
    KeyDatabase seed(folder.path());
    seed.saveManual(song("blueharbor", "miralane"), kDMinor);
    ASSERT_EQ(seed.upsertCloud({cloudRow("r1", "lanternsong")}), 1);
  }
  const auto wal = folder.path() / "kadenzo.sqlite-wal";
  std::filesystem::create_directory(wal);
  testing::LogCapture log;
  KeyDatabase db(folder.path());
  const std::string reason = "unable to open database file";
  EXPECT_EQ(db.availability(), (KeyDatabase::Availability{KeyDatabase::Access::readOnly, reason}));
  EXPECT_TRUE(log.contains("[Kadenzo] SQLite 打开失败：" + reason));

  EXPECT_EQ(db.manual("miralane_blueharbor")->key, kDMinor);
  EXPECT_EQ(db.allManual().size(), 1u);
  EXPECT_EQ(found(db.matchCloud(song("lanternsong", ""))), (Found{"r1", CloudMatch::Kind::exact, 0}));
  EXPECT_EQ(db.saveManual(song("other", "band"), kEMajor).error, "数据库不可用：" + reason);
  EXPECT_EQ(db.removeManual("miralane_blueharbor").error, "数据库不可用：" + reason);
  EXPECT_EQ(db.manual("miralane_blueharbor")->key, kDMinor);

  std::filesystem::remove(wal);
  EXPECT_FALSE(db.saveManual(song("other", "band"), kEMajor).error) << "the write opened the file for writing";
  EXPECT_EQ(db.availability(), (KeyDatabase::Availability{KeyDatabase::Access::readWrite, std::nullopt}));
  EXPECT_EQ(db.allManual().size(), 2u);
  EXPECT_EQ(db.upsertCloud({cloudRow("r2", "lanternsonh")}), 1);
  EXPECT_EQ(found(db.matchCloud(song("lanternsong", ""))), (Found{"r1", CloudMatch::Kind::exact, 0}));
}

TEST_F(KeyDatabaseTest, SyncStateRecordsEachAttempt) {
  EXPECT_EQ(db->syncState(), SyncState::empty);

  ASSERT_EQ(db->upsertCloud({cloudRow("r1", "k1"), cloudRow("r2", "k2")}), 2);
  db->saveSyncState("marker-1", std::nullopt);
  SyncState expected{"marker-1", asStored(clock.now()), 2, std::nullopt};
  EXPECT_EQ(db->syncState(), expected);

  // Without a marker the stored one stays; the error is replaced each time.
  clock.advance(runtime::fromSeconds(60));
  db->saveSyncState(std::nullopt, "network down");
  expected = {"marker-1", asStored(clock.now()), 2, "network down"};
  EXPECT_EQ(db->syncState(), expected);
  db->saveSyncState(std::nullopt, std::nullopt);
  expected.lastError = std::nullopt;
  EXPECT_EQ(db->syncState(), expected);

  // Clearing the mirror keeps the time of the last attempt and its error.
  db->saveSyncState(std::nullopt, "still down");
  db->clearCloudCache();
  expected = {std::nullopt, asStored(clock.now()), 0, "still down"};
  EXPECT_EQ(db->syncState(), expected);
  EXPECT_EQ(db->cloudCount(), 0);
}

TEST(KeyDatabaseFileTest, ADamagedFileIsLeftUntouchedAndEveryOperationComesBackEmpty) {
  testing::TempDir source("kadenzo-db-source");
  {
    KeyDatabase good(source.path());
    ASSERT_EQ(good.upsertCloud(fillerRows("row", 3000)), 3000);
    good.saveManual(song("blueharbor", "miralane"), kDMinor);
  }
  const std::string healthy = fileText(source.path() / "kadenzo.sqlite");
  ASSERT_GT(healthy.size(), 100'000u);

  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"not a database", std::string(8192, 'x')},
      {"cut in half", healthy.substr(0, healthy.size() / 2)},
      {"cut inside the header", healthy.substr(0, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder("kadenzo-db-damaged");
    const auto path = folder.path() / "kadenzo.sqlite";
    std::ofstream(path, std::ios::binary) << c.contents;
    testing::LogCapture log;
    {
      KeyDatabase db(folder.path());
      const auto error = db.lastError();
      ASSERT_TRUE(error);
      EXPECT_FALSE(error->empty());
      EXPECT_TRUE(log.contains("[Kadenzo] SQLite 打开失败：" + *error)) << *error;

      const auto save = db.saveManual(song("blueharbor", "miralane"), kDMinor);
      EXPECT_EQ(save.record.songKey, "miralane_blueharbor");
      EXPECT_EQ(save.error, "数据库不可用：" + *error);
      db.saveAuto(song("blueharbor", "miralane"), kDMinor);
      EXPECT_EQ(db.manual("miralane_blueharbor"), std::nullopt);
      EXPECT_TRUE(db.allManual().empty());
      EXPECT_TRUE(db.allAuto().empty());
      EXPECT_TRUE(db.clearAutoCache().failed());
      EXPECT_EQ(db.upsertCloud({cloudRow("new", "k")}).error, "数据库不可用：" + *error);
      EXPECT_EQ(db.pruneCloud({}).error, "数据库不可用：" + *error);
      EXPECT_EQ(db.cloudCount(), 0);
      EXPECT_EQ(db.matchCloud(song("blueharbor", "miralane")), std::nullopt);
      EXPECT_TRUE(db.searchCloud("row", 10).empty());
      db.clearCloudCache();
      // A sync attempt is not taken for no sync at all: its state is held for this run.
      db.saveSyncState("m", std::nullopt);
      const SyncState attempted = db.syncState();
      EXPECT_TRUE(attempted.lastSyncAt.has_value());
      EXPECT_EQ(attempted.cachedCount, 0);
      EXPECT_EQ(attempted.lastError, "同步状态未能写入本地数据库：数据库不可用：" + *error);
    }
    EXPECT_EQ(fileText(path), c.contents);
  }
}

// A link in the database's place that leads to no file may lead to the library once a drive is
// mounted: it is left as it is, and the library says why it cannot be opened.
TEST(KeyDatabaseFileTest, ALinkThatLeadsToNoFileIsLeftAsItIsAndSaysWhy) {
  const struct {
    const char* name;
    std::string linkText;  // relative to the folder
    std::string reason;    // "<folder>" stands for the folder
  } cases[] = {
      {"its folder is missing", "unmounted/kadenzo.sqlite", "符号链接指向的 <folder>/unmounted/kadenzo.sqlite 不存在"},
      {"a loop of links", "kadenzo.sqlite", "符号链接无法解析（循环链接或层数过多）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder("kadenzo-db-link");
    const auto file = folder.path() / "kadenzo.sqlite";
    std::filesystem::create_symlink(c.linkText, file);
    std::string reason = c.reason;
    if (const auto at = reason.find("<folder>"); at != std::string::npos) reason.replace(at, 8, folder.path().string());

    KeyDatabase db(folder.path());
    EXPECT_EQ(db.availability(), (KeyDatabase::Availability{KeyDatabase::Access::none, reason}));
    EXPECT_EQ(db.saveManual(song("blueharbor", "miralane"), kDMinor).error, "数据库不可用：" + reason);
    EXPECT_EQ(std::filesystem::read_symlink(file), c.linkText) << "the link stays";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "unmounted"));
  }
}

TEST(KeyDatabaseFileTest, AFolderThatCannotHoldTheFileGivesEmptyResults) {
  testing::TempDir parent("kadenzo-db-blocked");
  const auto blocker = parent.path() / "not-a-folder";
  std::ofstream(blocker) << "a file where the folder should be";
  testing::LogCapture log;
  KeyDatabase db(blocker / "kadenzo");
  EXPECT_TRUE(db.lastError());
  EXPECT_TRUE(log.contains("[Kadenzo] SQLite 打开失败："));
  EXPECT_TRUE(db.upsertCloud({cloudRow("r", "k")}).failed());
  EXPECT_EQ(db.syncState(), SyncState::empty);
}

// Runs `work` (a step that opens the database) on a thread of its own. When it blocks (SQLite stuck
// on a named pipe), the test fails, and the pipes in the database's places are fed and closed until
// it ends, so that the test does.
template <class Work>
auto withoutBlocking(const std::filesystem::path& folder, Work work) {
  using namespace std::chrono_literals;
  auto running = std::async(std::launch::async, std::move(work));
  if (running.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the database blocked";
    const std::string page(4096, '\0');
    while (running.wait_for(100ms) != std::future_status::ready) {
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const auto pipe = folder / (std::string("kadenzo.sqlite") + suffix);
        if (std::filesystem::status(pipe).type() != std::filesystem::file_type::fifo) continue;
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) continue;
        (void)!::write(fd, page.data(), page.size());
        ::close(fd);
      }
    }
  }
  return running.get();
}

// Something other than a file in the database's place (a named pipe, a device, a folder) is never
// opened: a pipe would hold up the start for good, a device would take the keys nowhere. It is set
// aside next to it, with what SQLite kept beside it, and a new database is made. A pipe or a device
// in the place of one of SQLite's own files beside the database is set aside the same way, and the
// stored keys stay.
TEST(KeyDatabaseFileTest, APathThatIsNotARegularFileIsSetAsideWithoutBlocking) {
  using Type = std::filesystem::file_type;
  using Make = std::function<void(const std::filesystem::path&)>;
  const Make pipe = [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const Make device = [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); };
  const Make folderThere = [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "inside"); };
  const struct {
    const char* name;
    const char* suffix;  // the database itself, or one of SQLite's files beside it
    Make make;
    Type type;
  } cases[] = {
      {"a named pipe in the database's place", "", pipe, Type::fifo},
      {"a device in the database's place", "", device, Type::symlink},
      {"a folder in the database's place", "", folderThere, Type::directory},
      {"a named pipe as the rollback journal", "-journal", pipe, Type::fifo},
      {"a named pipe as the write-ahead log", "-wal", pipe, Type::fifo},
      {"a device as the shared-memory index", "-shm", device, Type::symlink},
  };
  runtime::ManualClock clock;  // 2026-03-01 12:00:00 UTC
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder("kadenzo-db-not-a-file");
    const auto file = folder.path() / "kadenzo.sqlite";
    const bool stored = *c.suffix != '\0';
    if (stored) {
      KeyDatabase seed(folder.path());
      seed.saveManual(song("blueharbor", "miralane"), kDMinor);
    } else {
      // What SQLite may have left beside a database that was there before.
      std::ofstream(file.string() + "-wal") << "left over";
    }
    const std::filesystem::path taken = file.string() + c.suffix;
    c.make(taken);

    testing::LogCapture log;
    const auto [movedAside, availability, storedKey, saved, upserted] = withoutBlocking(folder.path(), [&] {
      KeyDatabase db(folder.path(), clock);
      return std::tuple{db.movedAside(), db.availability(), keyOf(db.manual("miralane_blueharbor")),
                        db.saveManual(song("nightrain", "kai"), kEMajor).error,
                        db.upsertCloud({cloudRow("r1", "lanternsong")})};
    });
    const std::filesystem::path aside = taken.string() + ".unreadable-20260301T120000Z";
    EXPECT_EQ(std::filesystem::symlink_status(aside).type(), c.type) << "kept next to the database";
    EXPECT_TRUE(log.contains(aside.string())) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(movedAside, std::vector<std::string>{
                              stored ? "本地曲库的附属文件 " + taken.filename().string() + " 不是普通文件，已移到 " +
                                           aside.string() + " 保留"
                                     : "本地曲库文件不是普通文件，已移到 " + aside.string() + " 保留，已新建本地曲库"});
    if (stored) {
      EXPECT_EQ(storedKey, kDMinor);
    } else {
      EXPECT_EQ(fileText(aside.string() + "-wal"), "left over") << "SQLite's files go with it";
    }
    EXPECT_EQ(availability, (KeyDatabase::Availability{KeyDatabase::Access::readWrite, std::nullopt}));
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_EQ(upserted, 1);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), Type::regular);
    EXPECT_EQ(withoutBlocking(folder.path(), [&] { return keyOf(KeyDatabase(folder.path()).manual("kai_nightrain")); }),
              kEMajor);
  }
}

// A named pipe in the database's place that cannot be moved (the folder is read-only) is still
// never opened: the library is unavailable and says why, and a write fails at once. The first write
// once the folder can be written sets it aside and makes the database. File permissions apply here
// as they do for a user, although the tests may run as root.
TEST(KeyDatabaseFileTest, ANamedPipeThatCannotBeMovedIsNeverOpened) {
  using std::filesystem::perms;
  testing::TempDir folder("kadenzo-db-pipe-kept");
  runtime::ManualClock clock;
  const auto file = folder.path() / "kadenzo.sqlite";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const perms writable = std::filesystem::status(folder.path()).permissions();
  std::filesystem::permissions(folder.path(), perms::owner_read | perms::owner_exec);
  testing::ScopedFilePermissions asAUser;

  auto db = withoutBlocking(folder.path(), [&] { return std::make_unique<KeyDatabase>(folder.path(), clock); });
  const std::string reason = file.string() + " 不是普通文件，无法移开：Permission denied";
  EXPECT_EQ(db->availability(), (KeyDatabase::Availability{KeyDatabase::Access::none, reason}));
  EXPECT_EQ(withoutBlocking(folder.path(), [&] { return db->saveManual(song("blueharbor", "miralane"), kDMinor).error; }),
            "数据库不可用：" + reason);
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo);

  std::filesystem::permissions(folder.path(), writable);
  EXPECT_EQ(withoutBlocking(folder.path(), [&] { return db->saveManual(song("blueharbor", "miralane"), kDMinor).error; }),
            std::nullopt);
  EXPECT_EQ(db->availability(), (KeyDatabase::Availability{KeyDatabase::Access::readWrite, std::nullopt}));
  EXPECT_EQ(std::filesystem::symlink_status(file.string() + ".unreadable-20260301T120000Z").type(),
            std::filesystem::file_type::fifo);
  EXPECT_EQ(keyOf(db->manual("miralane_blueharbor")), kDMinor);
}

TEST_F(KeyDatabaseTest, CallersOnSeveralThreadsSeeWholeBulkWrites) {
  constexpr int kBatches = 20;
  constexpr int kBatchSize = 500;
  std::atomic<bool> done{false};
  std::thread sync([&] {
    for (int b = 0; b < kBatches; ++b) {
      EXPECT_EQ(db->upsertCloud(fillerRows("batch" + std::to_string(b), kBatchSize)), kBatchSize);
      db->saveSyncState(std::nullopt, std::nullopt);
    }
    done = true;
  });
  while (!done) {
    const auto count = db->cloudCount();
    EXPECT_EQ(count % kBatchSize, 0) << count;
    EXPECT_EQ(db->syncState().cachedCount % kBatchSize, 0);
    (void)db->matchCloud(song("blueharbor", "miralane"));
  }
  sync.join();
  EXPECT_EQ(db->cloudCount(), kBatches * kBatchSize);
}

// Another connection (a second copy of the program, a backup tool) holding a write for a moment
// delays a correction; it does not lose it.
TEST_F(KeyDatabaseTest, AWriteWaitsForAnotherConnectionsWriteInsteadOfFailing) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM auto_keys;", nullptr, nullptr, nullptr), SQLITE_OK);

  auto saving = std::async(std::launch::async, [&] { return db->saveManual(song("blueharbor", "miralane"), kDMinor); });
  // Without waiting, the write fails at once with "database is locked".
  EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the write did not wait for the other connection";
  ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close_v2(other);

  const auto saved = saving.get();
  EXPECT_EQ(saved.error, std::nullopt);
  EXPECT_EQ(db->manual(saved.record.songKey), saved.record);
}

}  // namespace
}  // namespace kadenzo
