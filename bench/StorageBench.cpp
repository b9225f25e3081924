// Costs of the key database on a cloud mirror of 50,000 rows, each printed as a ratio to the bare
// SQLite work underneath it:
//  - the fuzzy scan of a song change against a plain read of the same rows (goal: at most 3x);
//  - upsertCloud() of a whole sync against a bare prepared-insert loop in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "models/SongIdentityNormalizer.h"
#include "storage/KeyDatabase.h"

namespace {

using kadenzo::CloudSong;
using kadenzo::KeyDatabase;
using kadenzo::KeyMode;
using kadenzo::KeySignature;
using kadenzo::PitchClass;

constexpr int kRows = 50000;

// Song names and artists like those of a real library: Latin and Chinese, of varied lengths.
std::vector<CloudSong> libraryRows() {
  static const std::vector<std::string> latin = {"blue", "harbor", "night", "rain", "silver", "coast", "lantern",
                                                 "walking", "through", "the", "long", "road", "home", "midnight",
                                                 "train", "sky", "river", "golden", "hour", "echo"};
  static const std::vector<std::string> hanzi = {"夜", "空", "中", "最", "亮", "的", "星", "远", "方", "灯",
                                                 "春", "风", "十", "里", "南", "山", "北", "海", "月", "光"};
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> word(0, latin.size() - 1);
  std::uniform_int_distribution<int> words(1, 4);
  std::uniform_int_distribution<int> chineseChance(0, 9);
  std::vector<CloudSong> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const bool chinese = chineseChance(random) < 3;
    std::string title;
    std::string artist;
    for (int w = words(random); w > 0; --w) title += (chinese ? hanzi[word(random)] : latin[word(random)] + " ");
    for (int w = words(random) % 2 + 1; w > 0; --w) artist += (chinese ? hanzi[word(random)] : latin[word(random)] + " ");
    title += std::to_string(i % 97);
    CloudSong song{.id = "rec" + std::to_string(i),
                   .songName = title,
                   .artist = artist,
                   .key = KeySignature{PitchClass::fromRawValue(i % 12).value_or(PitchClass::C),
                                       i % 2 == 0 ? KeyMode::major : KeyMode::minor},
                   .updatedAt = std::to_string(1700000000000LL + i),
                   .songKey = kadenzo::SongIdentityNormalizer::key(title, artist)};
    rows.push_back(std::move(song));
  }
  return rows;
}

struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/kadenzo-bench-XXXXXX";
    folder = mkdtemp(pattern);
    rows = libraryRows();
    db = std::make_unique<KeyDatabase>(folder / "mirror");
    db->upsertCloud(rows);
    scratch = std::make_unique<KeyDatabase>(folder / "scratch");
    // Only for the schema: the bare loop has the file to itself.
    KeyDatabase{folder / "bare"};
  }
  ~Fixture() {
    db.reset();
    scratch.reset();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  std::vector<CloudSong> rows;
  std::unique_ptr<KeyDatabase> db;       // the mirror the scans read
  std::unique_ptr<KeyDatabase> scratch;  // emptied and filled by upsertCloud()
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

sqlite3* openConnection(const std::filesystem::path& file) {
  sqlite3* connection = nullptr;
  sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  sqlite3_exec(connection, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  return connection;
}

std::string text(sqlite3_stmt* s, int column) {
  const auto* t = sqlite3_column_text(s, column);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
           : std::string();
}

// Work on the database's queue does not show in this thread's CPU time, so every benchmark is timed
// by the wall clock.

// The same rows read into records, as a caller that wanted them all would.
void BM_PlainRead(benchmark::State& state) {
  sqlite3* connection = openConnection(fixture().folder / "mirror" / "kadenzo.sqlite");
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(connection,
                       "SELECT id, song_key, song_name, artist, key_root, scale, updated_at\n"
                       "FROM cloud_keys LIMIT 50000;",
                       -1, &s, nullptr);
    std::size_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      CloudSong song{.id = text(s, 0),
                     .songName = text(s, 2),
                     .artist = text(s, 3),
                     .key = KeySignature{PitchClass::fromRawValue(sqlite3_column_int64(s, 4)).value_or(PitchClass::A),
                                         text(s, 5) == "Minor" ? KeyMode::minor : KeyMode::major},
                     .updatedAt = text(s, 6),
                     .songKey = text(s, 1)};
      benchmark::DoNotOptimize(song);
      ++count;
    }
    sqlite3_finalize(s);
    if (count != kRows) state.SkipWithError("rows missing");
  }
  sqlite3_close_v2(connection);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A song that is in no row: the scan compares both keys with every row.
void BM_FuzzyScan(benchmark::State& state) {
  const std::string key = kadenzo::SongIdentityNormalizer::key("walking home tonight", "silver lantern");
  const std::string swapped = kadenzo::SongIdentityNormalizer::key("silver lantern", "walking home tonight");
  for (auto _ : state) {
    auto match = fixture().db->fuzzyCloud(key, swapped);
    if (match) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_FuzzyScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a key holding combining marks: every row takes the full computation.
void BM_FuzzyScanCombiningMarks(benchmark::State& state) {
  const std::string key = "silvere\u0301lantern_walkinghome";
  for (auto _ : state) {
    auto match = fixture().db->fuzzyCloud(key, std::nullopt);
    if (match) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_FuzzyScanCombiningMarks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpsertCloud(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fixture().scratch->clearCloudCache();
    state.ResumeTiming();
    if (fixture().scratch->upsertCloud(fixture().rows) != kRows) state.SkipWithError("rows missing");
  }
}
BENCHMARK(BM_UpsertCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareInsertLoop(benchmark::State& state) {
  sqlite3* connection = openConnection(fixture().folder / "bare" / "kadenzo.sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(connection, "DELETE FROM cloud_keys;", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(connection,
                       "INSERT INTO cloud_keys (id, song_key, song_name, artist, key_root, scale, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?);",
                       -1, &s, nullptr);
    int written = 0;
    for (const CloudSong& song : fixture().rows) {
      sqlite3_reset(s);
      sqlite3_bind_text(s, 1, song.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, song.songKey.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, song.songName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 4, song.artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 5, song.key.root.rawValue());
      sqlite3_bind_text(s, 6, std::string(song.key.mode.rawValue()).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 7, song.updatedAt.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_DONE) ++written;
    }
    sqlite3_finalize(s);
    sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
    if (written != kRows) state.SkipWithError("rows missing");
  }
  sqlite3_close_v2(connection);
}
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and remembers each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* name, const char* over, const char* base, const char* goal) {
    const auto a = reporter.seconds.find(over);
    const auto b = reporter.seconds.find(base);
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) return;
    std::printf("%-52s %6.2fx%s\n", name, a->second / b->second, goal);
  };
  std::printf("\n");
  ratio("fuzzy scan of 50,000 rows / plain read of them:", "BM_FuzzyScan", "BM_PlainRead", "  (goal: at most 3x)");
  ratio("  the same, every row by the full computation:", "BM_FuzzyScanCombiningMarks", "BM_PlainRead", "");
  ratio("upsertCloud of 50,000 rows / bare insert loop:", "BM_UpsertCloud", "BM_BareInsertLoop", "");
  benchmark::Shutdown();
  return 0;
}
