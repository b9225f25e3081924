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

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kadenzo

BENCHMARK_MAIN();
