// Costs of the key database on a cloud mirror of 50,000 rows, each printed as a ratio to the bare
// SQLite work underneath it:
//  - the fuzzy scan of a song change against a plain read of the same rows (goal: at most 3x);
//  - upsertCloud() of a whole sync against a bare prepared-insert loop in one transaction.
// The fuzzy match answers from a copy of the mirror's keys in memory; what refreshing that copy
// costs a match that has to wait for it is measured for a library of Latin and Chinese titles and
// one of titles with combining marks (CloudLibraries.h): after this process wrote 1 % of the rows
// (the refresh was queued by the write), after another connection did, and after another
// connection rewrote every key (nothing can be reused). The memory of the copy is printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CloudLibraries.h"
#include "models/SongIdentityNormalizer.h"
#include "storage/CloudKeyIndex.h"
#include "storage/KeyDatabase.h"

namespace {

using kadenzo::CloudSong;
using kadenzo::KeyDatabase;
using kadenzo::KeyMode;
using kadenzo::KeySignature;
using kadenzo::PitchClass;
using kadenzo::bench::Titles;

constexpr int kRows = 50000;

struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/kadenzo-bench-XXXXXX";
    folder = mkdtemp(pattern);
    rows = libraryRows(Titles::latinChinese, kRows);
    markedRows = libraryRows(Titles::combiningMarks, kRows);
    db = std::make_unique<KeyDatabase>(folder / "mirror");
    db->upsertCloud(rows);
    marked = std::make_unique<KeyDatabase>(folder / "marked");
    marked->upsertCloud(markedRows);
    scratch = std::make_unique<KeyDatabase>(folder / "scratch");
    // Only for the schema: the bare loop has the file to itself.
    KeyDatabase{folder / "bare"};
  }
  ~Fixture() {
    db.reset();
    marked.reset();
    scratch.reset();
    std::filesystem::remove_all(folder);
  }

  KeyDatabase& mirror(Titles titles) { return titles == Titles::latinChinese ? *db : *marked; }
  std::filesystem::path file(Titles titles) const {
    return folder / (titles == Titles::latinChinese ? "mirror" : "marked") / "kadenzo.sqlite";
  }
  const std::vector<CloudSong>& library(Titles titles) const {
    return titles == Titles::latinChinese ? rows : markedRows;
  }

  std::filesystem::path folder;
  std::vector<CloudSong> rows;
  std::vector<CloudSong> markedRows;
  std::unique_ptr<KeyDatabase> db;       // the mirror the scans read
  std::unique_ptr<KeyDatabase> marked;   // the same with titles that carry combining marks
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

// The same with a key that holds a combining mark (as written, not composed).
void BM_FuzzyScanCombiningMarks(benchmark::State& state) {
  const std::string key = "silvere\u0301lantern_walkinghome";
  for (auto _ : state) {
    auto match = fixture().db->fuzzyCloud(key, std::nullopt);
    if (match) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_FuzzyScanCombiningMarks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap in use, small blocks and mapped ones.
std::size_t heapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A song of the library's kind that is in no row, with the key the match compares.
struct Miss {
  std::string key;
  std::string swapped;
};
Miss missOf(Titles titles) {
  const auto song = kadenzo::bench::missSong(titles, 1);
  return {kadenzo::SongIdentityNormalizer::key(song.title, song.artist),
          kadenzo::SongIdentityNormalizer::key(song.artist, song.title)};
}

// The same for a library whose titles carry combining marks.
void BM_FuzzyScanMarkedLibrary(benchmark::State& state) {
  const Miss miss = missOf(Titles::combiningMarks);
  for (auto _ : state) {
    auto match = fixture().marked->fuzzyCloud(miss.key, miss.swapped);
    if (match) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_FuzzyScanMarkedLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every 100th row of the library, its key with a "~" added or taken away again, so that every
// iteration changes the same 1 % of the rows.
std::vector<CloudSong> toggledRows(Titles titles, int iteration) {
  std::vector<CloudSong> changed;
  const auto& library = fixture().library(titles);
  for (std::size_t i = 0; i < library.size(); i += 100) {
    changed.push_back(library[i]);
    if (iteration % 2 == 0) changed.back().songKey += "~";
  }
  return changed;
}

void runToggles(benchmark::State& state, Titles titles, const std::function<void(int)>& write) {
  const Miss miss = missOf(titles);
  KeyDatabase& db = fixture().mirror(titles);
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    write(iteration++);
    state.ResumeTiming();
    if (db.fuzzyCloud(miss.key, miss.swapped)) state.SkipWithError("unexpected match");
  }
  // Leaves the library as it was.
  if (iteration % 2 == 1) write(iteration);
  (void)db.fuzzyCloud(miss.key, miss.swapped);
}

// The first match after this process wrote 1 % of the rows: it waits for the refresh that the
// write queued (the timer is paused during the write, while the refresh may already run).
void BM_FirstMatchAfterUpsert(benchmark::State& state) {
  const auto titles = static_cast<Titles>(state.range(0));
  runToggles(state, titles, [&](int i) { fixture().mirror(titles).upsertCloud(toggledRows(titles, i)); });
}
BENCHMARK(BM_FirstMatchAfterUpsert)->Arg(0)->Arg(1)->ArgName("marks")->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first match after another connection changed 1 % of the rows: it notices and refreshes.
void BM_FirstMatchAfterForeignWrite(benchmark::State& state) {
  const auto titles = static_cast<Titles>(state.range(0));
  sqlite3* other = openConnection(fixture().file(titles));
  runToggles(state, titles, [&](int i) {
    sqlite3_exec(other,
                 i % 2 == 0 ? "UPDATE cloud_keys SET song_key = song_key || '~' WHERE rowid % 100 = 1;"
                            : "UPDATE cloud_keys SET song_key = substr(song_key, 1, length(song_key) - 1) "
                              "WHERE rowid % 100 = 1;",
                 nullptr, nullptr, nullptr);
  });
  sqlite3_close_v2(other);
}
BENCHMARK(BM_FirstMatchAfterForeignWrite)->Arg(0)->Arg(1)->ArgName("marks")->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The worst case: another connection changed every key, so that every key is decoded again.
void BM_FirstMatchAfterForeignRewrite(benchmark::State& state) {
  const auto titles = static_cast<Titles>(state.range(0));
  sqlite3* other = openConnection(fixture().file(titles));
  runToggles(state, titles, [&](int i) {
    sqlite3_exec(other,
                 i % 2 == 0 ? "UPDATE cloud_keys SET song_key = song_key || '~';"
                            : "UPDATE cloud_keys SET song_key = substr(song_key, 1, length(song_key) - 1);",
                 nullptr, nullptr, nullptr);
  });
  sqlite3_close_v2(other);
}
BENCHMARK(BM_FirstMatchAfterForeignRewrite)->Arg(0)->Arg(1)->ArgName("marks")->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first match of a database just opened on the mirror: it waits for the copy of the keys that
// opening started to build in the background (the worst case of the first song change at start).
void BM_FirstMatchAfterOpening(benchmark::State& state) {
  const auto titles = static_cast<Titles>(state.range(0));
  const Miss miss = missOf(titles);
  const auto folder = fixture().file(titles).parent_path();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<KeyDatabase>(folder);
    state.ResumeTiming();
    if (db->fuzzyCloud(miss.key, miss.swapped)) state.SkipWithError("unexpected match");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstMatchAfterOpening)->Arg(0)->Arg(1)->ArgName("marks")->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The copy of the keys built from scratch in memory (no database): its time, and its size as a
// counter (index_MB: the bytes it holds; heap_MB: what the heap grew by).
void BM_KeyIndexFromScratch(benchmark::State& state) {
  const auto titles = static_cast<Titles>(state.range(0));
  const auto& library = fixture().library(titles);
  double indexBytes = 0;
  double heapBytes = 0;
  for (auto _ : state) {
    const auto before = heapInUse();
    kadenzo::CloudKeyIndex index;
    index.beginRebuild();
    for (std::size_t i = 0; i < library.size(); ++i) index.add(static_cast<std::int64_t>(i) + 1, library[i].songKey);
    index.finishRebuild();
    indexBytes = static_cast<double>(index.memoryBytes());
    heapBytes = static_cast<double>(heapInUse() - before);
    if (index.size() != library.size()) state.SkipWithError("rows missing");
  }
  state.counters["index_MB"] = indexBytes / 1e6;
  state.counters["heap_MB"] = heapBytes / 1e6;
}
BENCHMARK(BM_KeyIndexFromScratch)->Arg(0)->Arg(1)->ArgName("marks")->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  ratio("  the same, a key with a combining mark:", "BM_FuzzyScanCombiningMarks", "BM_PlainRead", "");
  ratio("upsertCloud of 50,000 rows / bare insert loop:", "BM_UpsertCloud", "BM_BareInsertLoop", "");
  benchmark::Shutdown();
  return 0;
}
