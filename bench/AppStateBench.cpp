// From a song change to its key on the MIDI output, for a song the cloud mirror knows: the
// now-playing answer reaches the media monitor, the monitor reports the song, the application
// state hands it to the decision engine (SQLite lookups), the result comes back one main-queue
// turn later and the macro strategy sends Root and Scale. The time stops when the Scale control
// change has been handed to the MIDI backend. The monitor's 2-second poll interval is not part of
// it: each iteration answers a poll that is already waiting.
//
// Built by the application's composition root: real key database (a mirror of 20,000 rows in a
// temporary folder), real media monitor, decision engine and MIDI controller, on the plain event
// loop; the platform services are the test fakes.
//
// BM_SongChange: from a song change to the decision published on the state (the decision log and
// the cloud match), the time the main thread spends, for a song of a 50,000-row mirror (exact hit)
// and for a song in no row (miss: the manual record, the exact and swapped keys, the fuzzy match
// and the analysis cache are all asked and come back empty). Three libraries: Latin and Chinese
// titles, titles with combining marks (CloudLibraries.h), and each of them right after a sync
// wrote the whole mirror with 1 % of its keys changed (the change comes as soon as the write has
// returned). The table at the end puts them side by side (goal: under 8 ms per change, half a
// 60 Hz frame) with the heap the mirror added (goal: under 20 MB).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudLibraries.h"
#include "app/AppComposition.h"
#include "models/SongIdentityNormalizer.h"
#include "runtime/EventLoop.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeHttpTransport.h"
#include "support/FakeMediaPlatform.h"
#include "support/FakeMidiBackend.h"
#include "support/FakeSettingsBackend.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

struct Song {
  std::string title;
  std::string artist;
  KeySignature key;
};

// Two songs whose keys differ in Root and Scale, so that both control changes go out every time.
const std::vector<Song> kSongs = {{"远方的灯", "林小雨", {PitchClass::E, KeyMode::major}},
                                  {"Cold Rain", "Bo", {PitchClass::C, KeyMode::minor}}};

std::vector<CloudSong> mirrorRows() {
  std::vector<CloudSong> rows;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "Song " + std::to_string(i);
    const std::string artist = "Artist " + std::to_string(i % 997);
    rows.push_back(CloudSong{"rec" + std::to_string(i), name, artist,
                             KeySignature{*PitchClass::fromRawValue(i % 12), i % 2 ? KeyMode::minor : KeyMode::major},
                             "", SongIdentityNormalizer::key(name, artist)});
  }
  for (std::size_t i = 0; i < kSongs.size(); ++i) {
    const Song& s = kSongs[i];
    rows.push_back(CloudSong{"hit" + std::to_string(i), s.title, s.artist, s.key, "",
                             SongIdentityNormalizer::key(s.title, s.artist)});
  }
  return rows;
}

// Index of the first control change `number` at or after packet `from`.
std::optional<std::size_t> findCC(const testing::FakeMidiBackend& midi, std::size_t from, int number) {
  for (std::size_t i = from; i < midi.packets.size(); ++i) {
    const auto& bytes = midi.packets[i].bytes;
    if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0xB0 && bytes[1] == number) return i;
  }
  return std::nullopt;
}

void BM_MediaChangeToCloudKeyOnMidi(benchmark::State& benchState) {
  runtime::EventLoop loop;
  runtime::SystemClock clock;  // time-stamps the packets the fake backend receives
  testing::TempDir folder{"kadenzo-state-bench"};
  testing::FakeMidiBackend* midiBackend = nullptr;
  testing::FakeNowPlayingService* nowPlayingService = nullptr;
  app::AppComposition::Overrides overrides;
  overrides.clock = &clock;
  overrides.configFolder = folder.path();
  overrides.dataFolder = folder.path();
  overrides.settingsBackend = std::make_unique<testing::FakeSettingsBackend>();
  overrides.credentialStore = std::make_unique<testing::FakeCredentialStore>();
  overrides.builtinTexts = FeishuBuiltinTexts{};
  overrides.httpTransport = std::make_unique<testing::FakeHttpTransport>();
  overrides.makeMidiBackend = [&midiBackend, &clock] {
    auto backend = std::make_unique<testing::FakeMidiBackend>(&clock);
    midiBackend = backend.get();
    return backend;
  };
  overrides.makeMediaPlatform = [&nowPlayingService](runtime::MainQueue& queue) {
    auto service = std::make_unique<testing::FakeNowPlayingService>(queue);
    nowPlayingService = service.get();
    MediaMonitor::Platform platform;
    platform.nowPlaying = std::move(service);
    return platform;
  };
  overrides.makeDetectors = [](runtime::MainQueue&, runtime::Clock&) { return DetectorFactory{}; };
  app::AppComposition composition(loop, std::move(overrides));

  composition.database().upsertCloud(mirrorRows());
  SettingsStore& settings = composition.settings();
  settings.setFeishuOverrides(FeishuConfig{"", "", "", "", false});
  MIDIMapping mapping;
  mapping.macro.repeatCount = 1;  // the repeats leave later and are not part of this path
  settings.setMapping(mapping);

  auto state = composition.createState();
  testing::FakeMidiBackend& midi = *midiBackend;
  testing::FakeNowPlayingService& nowPlaying = *nowPlayingService;
  state->bootstrap();

  std::size_t next = 0;
  for (auto _ : benchState) {
    if (nowPlaying.pendingCount() == 0) state->refreshMedia();  // a poll waits for its answer
    const Song& song = kSongs[next++ % kSongs.size()];
    const std::size_t before = midi.packets.size();

    const auto start = std::chrono::steady_clock::now();
    nowPlaying.answerPending(NowPlayingService::Track{song.title, song.artist, true});
    std::optional<std::size_t> root;
    std::optional<std::size_t> scale;
    const bool sent = loop.runUntil(
        [&] {
          root = findCC(midi, before, mapping.macro.rootCC);
          scale = findCC(midi, before, mapping.macro.scaleCC);
          return root && scale;
        },
        std::chrono::seconds(5));
    if (!sent || *state->currentKey != song.key) {
      benchState.SkipWithError("the song's key did not reach the MIDI backend");
      break;
    }
    const auto end = std::max(midi.packets[*root].at, midi.packets[*scale].at);
    benchState.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state->shutdown();
}
BENCHMARK(BM_MediaChangeToCloudKeyOnMidi)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// ---- song changes against a 50,000-row mirror ----

using bench::Titles;

constexpr int kLibraryRows = 50000;

const std::vector<CloudSong>& library(Titles titles) {
  static const std::vector<CloudSong> latin = bench::libraryRows(Titles::latinChinese, kLibraryRows);
  static const std::vector<CloudSong> marked = bench::libraryRows(Titles::combiningMarks, kLibraryRows);
  return titles == Titles::latinChinese ? latin : marked;
}

// The library as a sync that changed 1 % of the keys writes it: every 100th row with a "~" added
// to its key (every other sync), the others as they were.
std::vector<CloudSong> syncedLibrary(Titles titles, int sync) {
  std::vector<CloudSong> rows = library(titles);
  if (sync % 2 == 0) {
    for (std::size_t i = 0; i < rows.size(); i += 100) rows[i].songKey += "~";
  }
  return rows;
}

// Heap in use, small blocks and mapped ones.
std::size_t heapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The application state built by the composition root over the real key database in `folder`,
// with the real media monitor and decision engine on the plain event loop; the platform services
// are the test fakes. start() makes and boots the state (the database may be filled before).
struct StateRig {
  explicit StateRig(const std::filesystem::path& folder) : composition(loop, overrides(folder)) {
    composition.settings().setFeishuOverrides(FeishuConfig{"", "", "", "", false});
  }
  ~StateRig() {
    if (state) state->shutdown();
  }
  void start() {
    state = composition.createState();
    state->bootstrap();
  }

  app::AppComposition::Overrides overrides(const std::filesystem::path& folder) {
    app::AppComposition::Overrides o;
    o.clock = &clock;
    o.configFolder = folder;
    o.dataFolder = folder;
    o.settingsBackend = std::make_unique<testing::FakeSettingsBackend>();
    o.credentialStore = std::make_unique<testing::FakeCredentialStore>();
    o.builtinTexts = FeishuBuiltinTexts{};
    o.httpTransport = std::make_unique<testing::FakeHttpTransport>();
    o.makeMidiBackend = [this] { return std::make_unique<testing::FakeMidiBackend>(&clock); };
    o.makeMediaPlatform = [this](runtime::MainQueue& queue) {
      auto service = std::make_unique<testing::FakeNowPlayingService>(queue);
      nowPlaying = service.get();
      MediaMonitor::Platform platform;
      platform.nowPlaying = std::move(service);
      return platform;
    };
    o.makeDetectors = [](runtime::MainQueue&, runtime::Clock&) { return DetectorFactory{}; };
    return o;
  }

  runtime::EventLoop loop;
  runtime::SystemClock clock;
  testing::FakeNowPlayingService* nowPlaying = nullptr;
  app::AppComposition composition;
  std::shared_ptr<AppState> state;
};

enum class Lookup { exactHit, miss };

// Extra heap of each library's mirror, loaded and indexed, for the table at the end.
std::map<Titles, double>& extraHeapBytes() {
  static std::map<Titles, double> bytes;
  return bytes;
}

void BM_SongChange(benchmark::State& benchState, Titles titles, Lookup lookup, bool afterSync) {
  const std::vector<CloudSong>& rows = library(titles);
  testing::TempDir folder{"kadenzo-song-change-bench"};
  StateRig rig(folder.path());
  KeyDatabase& db = rig.composition.database();
  (void)db.cloudCount();  // opened, with its empty index
  const std::size_t heapBefore = heapInUse();
  db.upsertCloud(rows);
  const double extraHeap = static_cast<double>(heapInUse()) - static_cast<double>(heapBefore);
  if (!afterSync) extraHeapBytes()[titles] = extraHeap;

  rig.start();
  AppState& state = *rig.state;
  // The decision for the song just played (timers of the state publish the decision again now
  // and then, for the song before).
  std::string playing;
  std::optional<std::chrono::steady_clock::time_point> decidedAt;
  const auto token = state.decisionLog.subscribe([&](const std::string&) {
    const auto now = std::chrono::steady_clock::now();
    if (!decidedAt && state.song->has_value() &&
        SongIdentityNormalizer::key((*state.song)->title, (*state.song)->artist) == playing) {
      decidedAt = now;
    }
  });

  int change = 0;
  double worstSeconds = 0;
  std::string lastKey;
  for (auto _ : benchState) {
    if (afterSync) db.upsertCloud(syncedLibrary(titles, change));
    if (rig.nowPlaying->pendingCount() == 0) state.refreshMedia();  // a poll waits for its answer

    bench::Song song;
    std::string expectedKey;
    if (lookup == Lookup::exactHit) {
      // A row whose key a sync leaves alone, and not the song played last.
      std::size_t i = static_cast<std::size_t>(change) * 7919 % rows.size();
      while (i % 100 == 0 || rows[i].songKey == lastKey) i = (i + 1) % rows.size();
      song = {rows[i].songName, rows[i].artist};
      expectedKey = rows[i].songKey;
    } else {
      song = bench::missSong(titles, change);
    }
    lastKey = SongIdentityNormalizer::key(song.title, song.artist);
    ++change;

    // Timers that are due run first, outside the timing.
    rig.loop.runFor(std::chrono::milliseconds(1));
    playing = lastKey;
    decidedAt.reset();
    const auto start = std::chrono::steady_clock::now();
    rig.nowPlaying->answerPending(NowPlayingService::Track{song.title, song.artist, true});
    if (!rig.loop.runUntil([&] { return decidedAt.has_value(); }, std::chrono::seconds(5))) {
      benchState.SkipWithError("no decision was published");
      break;
    }
    const auto end = *decidedAt;
    const auto& match = *state.cloudMatch;
    const bool right = lookup == Lookup::miss
                           ? !match.has_value()
                           : match && match->kind == CloudMatch::Kind::exact && match->song.songKey == expectedKey;
    if (!right) {
      benchState.SkipWithError("the decision is not the expected one");
      break;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    worstSeconds = std::max(worstSeconds, seconds);
    benchState.SetIterationTime(seconds);
    // What the decision posts for later (the key on the MIDI output) runs outside the timing.
    rig.loop.runFor(std::chrono::milliseconds(1));
  }
  state.decisionLog.unsubscribe(token);
  benchState.counters["extra_heap_MB"] = extraHeap / 1e6;
  benchState.counters["worst_ms"] = worstSeconds * 1e3;
}

const char* libraryName(Titles titles) {
  return titles == Titles::latinChinese ? "latin-chinese" : "combining-marks";
}

void registerSongChanges() {
  for (const bool afterSync : {false, true}) {
    for (const Titles titles : {Titles::latinChinese, Titles::combiningMarks}) {
      for (const Lookup lookup : {Lookup::exactHit, Lookup::miss}) {
        const std::string name = std::string("BM_SongChange/") + (afterSync ? "after-sync/" : "") +
                                 libraryName(titles) + (lookup == Lookup::exactHit ? "/exact-hit" : "/miss");
        benchmark::RegisterBenchmark(name.c_str(), BM_SongChange, titles, lookup, afterSync)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(afterSync ? 20 : 300);
      }
    }
  }
}

// Prints the usual table and keeps each benchmark's time per iteration.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
      }
    }
  }
  [[nodiscard]] std::string cell(const std::string& prefix) const {
    for (const auto& [name, value] : seconds) {
      if (name.rfind(prefix, 0) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%8.2f ms", value * 1e3);
        return text;
      }
    }
    return "       -   ";
  }
  std::map<std::string, double> seconds;
};

void printSongChangeTable(const TableReporter& reporter) {
  if (reporter.seconds.empty()) return;
  std::printf("\nsong change -> decision published, main-thread time per change (goal: under 8 ms)\n");
  std::printf("%-50s %11s %11s\n", "library (50,000 rows)", "exact hit", "miss");
  for (const bool afterSync : {false, true}) {
    for (const Titles titles : {Titles::latinChinese, Titles::combiningMarks}) {
      const std::string base = std::string("BM_SongChange/") + (afterSync ? "after-sync/" : "") + libraryName(titles);
      const std::string label =
          std::string(titles == Titles::latinChinese ? "Latin/Chinese titles" : "titles with combining marks") +
          (afterSync ? ", right after a sync" : "");
      std::printf("%-50s %11s %11s\n", label.c_str(), reporter.cell(base + "/exact-hit").c_str(),
                  reporter.cell(base + "/miss").c_str());
    }
  }
  for (const auto& [titles, bytes] : extraHeapBytes()) {
    std::printf("extra heap with the %s mirror loaded and indexed: %.1f MB (goal: under 20 MB)\n", libraryName(titles),
                bytes / 1e6);
  }
}

}  // namespace
}  // namespace kadenzo

int main(int argc, char** argv) {
  kadenzo::registerSongChanges();
  benchmark::Initialize(&argc, argv);
  kadenzo::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  kadenzo::printSongChangeTable(reporter);
  benchmark::Shutdown();
  return 0;
}
