#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppComposition.h"
#include "detection/KeyDetectionEngine.h"
#include "detection/SimulatedKeyDetector.h"
#include "models/SongIdentityNormalizer.h"
#include "persistence/SettingsStore.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "state/AppState.h"
#include "storage/KeyDatabase.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeHttpTransport.h"
#include "support/FakeMediaPlatform.h"
#include "support/FakeMidiBackend.h"
#include "support/FakeSettingsBackend.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedFilePermissions.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// One control change as the receiver sees it; the channel counts from 1.
struct Cc {
  int channel;
  int number;
  int value;
  friend bool operator==(const Cc&, const Cc&) = default;
};
inline void PrintTo(const Cc& cc, std::ostream* os) {
  *os << "ch" << cc.channel << " CC" << cc.number << "=" << cc.value;
}

// The shell's window coordinator as the state sees it: counts the appearance requests.
class RecordingWindowCoordinator final : public WindowCoordinatorHook {
 public:
  void applyFloatingAppearance() override { ++applied; }
  int applied = 0;
};

// An application state on fakes, built by the application's composition root with every service
// replaced: the manual clock and main queue, a real key database in a temporary folder, an
// in-memory settings store, the recording MIDI service, a scriptable now-playing service, the real
// detectors over fake capture sources, and a scripted HTTP transport.
// Local time is a fixed zone eight hours east of UTC, so the clock's 12:00 UTC reads 20:00.
class AppStateFixture : public ::testing::Test {
 protected:
  // Built-in cloud texts of this "deployment".
  static FeishuBuiltinTexts builtinTexts() {
    return {"cli_builtin0001", "builtin-secret", "https://cloud.example/base/bascnBuiltin0001", "tblBuiltin0001"};
  }

  // The settings kept in the real settings file in settingsFolder() instead of in memory (`backend`
  // is then a spare that the state does not use), with file permissions applying to the test as
  // they do to a user, also when the tests run as root. `prepareSettingsFolder` runs on the folder
  // before the settings are read (to take its permissions away, for example).
  struct SettingsInFile {
    std::function<void(const std::filesystem::path&)> prepareSettingsFolder;
  };

  AppStateFixture() : AppStateFixture(nullptr) {}
  // `prepareDataFolder`, when given, runs on the key database's folder before the database opens
  // it (to plant a damaged file, for example).
  explicit AppStateFixture(const std::function<void(const std::filesystem::path&)>& prepareDataFolder)
      : AppStateFixture(prepareDataFolder, std::nullopt) {}
  explicit AppStateFixture(const SettingsInFile& settingsInFile) : AppStateFixture(nullptr, settingsInFile) {}
  ~AppStateFixture() override { state.reset(); }

  // The state, built from the settings as the test left them.
  AppState& make(bool nowPlayingAvailable = true) {
    nowPlayingAvailable_ = nowPlayingAvailable;
    state = composition.createState(windows);
    return *state;
  }

  // make(), bootstrap(), and the main-queue turn after it.
  AppState& boot(bool nowPlayingAvailable = true) {
    make(nowPlayingAvailable);
    state->bootstrap();
    mainQueue.runPending();
    return *state;
  }

  // The detector made last, while the state still holds it (a failed test otherwise).
  [[nodiscard]] std::shared_ptr<KeyDetectorProtocol> detectorHandle() const {
    auto detector = detectors.empty() ? nullptr : detectors.back().lock();
    if (!detector) throw std::runtime_error("the state holds no detector");
    return detector;
  }
  [[nodiscard]] KeyDetectorProtocol& detector() const { return *detectorHandle(); }

  // Control changes sent since the last call.
  std::vector<Cc> takeSent() {
    std::vector<Cc> out;
    for (std::size_t i = taken_; i < midi->packets.size(); ++i) {
      const auto& bytes = midi->packets[i].bytes;
      if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0xB0) out.push_back({(bytes[0] & 0x0F) + 1, bytes[1], bytes[2]});
    }
    taken_ = midi->packets.size();
    return out;
  }
  // Lets the repeats of the last sends go out (25 ms apart by default), then takes what was sent.
  std::vector<Cc> takeSentWithRepeats() {
    mainQueue.advance(std::chrono::milliseconds(100));
    return takeSent();
  }

  // A row of the cloud mirror.
  void addCloudSong(const std::string& id, const std::string& title, const std::string& artist, KeySignature key) {
    db.upsertCloud({CloudSong{id, title, artist, key, "", SongIdentityNormalizer::key(title, artist)}});
  }

  // The player starts playing `title` by `artist`: the monitor's poll under way (or the next one)
  // answers, and the state handles the change.
  void play(const std::string& title, const std::string& artist) {
    answerPoll(NowPlayingService::Track{title, artist, true});
  }
  void stopPlaying() { answerPoll(std::nullopt); }
  void answerPoll(std::optional<NowPlayingService::Track> track) {
    if (nowPlaying->pendingCount() == 0) state->refreshMedia();
    ASSERT_TRUE(nowPlaying->answerPending(std::move(track)));
    mainQueue.runPending();
  }

  // The log's messages without their time stamps, newest first.
  [[nodiscard]] std::vector<std::string> logMessages() const {
    std::vector<std::string> out;
    for (const auto& line : *state->midiLog) out.push_back(line.size() > 11 ? line.substr(11) : line);
    return out;
  }
  [[nodiscard]] bool logHas(const std::string& message) const {
    const auto messages = logMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  ScopedEnvironment timeZone{"TZ", "CST-8"};
  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue{clock};
  TempDir folder{"kadenzo-state"};
  FakeCaptureFactory captures;
  std::vector<std::weak_ptr<KeyDetectorProtocol>> detectors;
  std::shared_ptr<RecordingWindowCoordinator> windows = std::make_shared<RecordingWindowCoordinator>();
  // Before the composition, so that its threads (the settings file's writer) start without them.
  std::unique_ptr<ScopedFilePermissions> userPermissions_;
  app::AppComposition composition;
  // The composition's services, fakes where the state meets the platform.
  FakeSettingsBackend spareSettings_;
  FakeSettingsBackend& backend = inMemorySettings();
  FakeCredentialStore& credentials = static_cast<FakeCredentialStore&>(composition.credentials());
  FakeHttpTransport& transport = static_cast<FakeHttpTransport&>(composition.httpTransport());
  SettingsStore& settings = composition.settings();
  KeyDatabase& db = composition.database();
  FakeMidiBackend* midi = nullptr;             // owned by the state
  FakeNowPlayingService* nowPlaying = nullptr;  // owned by the state
  std::shared_ptr<AppState> state;

  [[nodiscard]] std::filesystem::path settingsFolder() const { return folder.path() / "config"; }

 private:
  AppStateFixture(const std::function<void(const std::filesystem::path&)>& prepareDataFolder,
                  const std::optional<SettingsInFile>& settingsInFile)
      : userPermissions_(settingsInFile ? std::make_unique<ScopedFilePermissions>() : nullptr),
        composition(mainQueue, fakeServices(prepareDataFolder, settingsInFile)) {
    tzset();
    // No launch sync unless a test asks for one.
    settings.setFeishuOverrides(FeishuConfig{"", "", "", "", false});
  }

  FakeSettingsBackend& inMemorySettings() {
    auto* fake = dynamic_cast<FakeSettingsBackend*>(&composition.settingsBackend());
    return fake != nullptr ? *fake : spareSettings_;
  }

  app::AppComposition::Overrides fakeServices(const std::function<void(const std::filesystem::path&)>& prepareDataFolder,
                                              const std::optional<SettingsInFile>& settingsInFile) {
    if (prepareDataFolder) prepareDataFolder(folder.path());
    app::AppComposition::Overrides o;
    o.configFolder = folder.path();
    o.dataFolder = folder.path();
    o.clock = &clock;
    if (settingsInFile) {
      o.configFolder = settingsFolder();
      std::filesystem::create_directories(settingsFolder());
      if (settingsInFile->prepareSettingsFolder) settingsInFile->prepareSettingsFolder(settingsFolder());
    } else {
      o.settingsBackend = std::make_unique<FakeSettingsBackend>();
    }
    o.credentialStore = std::make_unique<FakeCredentialStore>();
    o.builtinTexts = builtinTexts();
    o.httpTransport = std::make_unique<FakeHttpTransport>();
    o.makeMidiBackend = [this] {
      auto midiBackend = std::make_unique<FakeMidiBackend>(&clock);
      midi = midiBackend.get();
      taken_ = 0;
      return midiBackend;
    };
    o.makeMediaPlatform = [this](runtime::MainQueue& queue) {
      auto service = std::make_unique<FakeNowPlayingService>(queue, nowPlayingAvailable_);
      nowPlaying = service.get();
      MediaMonitor::Platform platform;
      platform.nowPlaying = std::move(service);
      return platform;
    };
    // The real detectors over the fake captures, each remembered when made.
    o.makeDetectors = [this](runtime::MainQueue& queue, runtime::Clock& time) {
      DetectorFactory standard = DetectorFactory::standard(queue, time, captures.factory());
      DetectorFactory recording;
      recording.makeLive = [this, standard](DetectionMode mode) {
        auto detector = standard.makeLive(mode);
        detectors.push_back(detector);
        return detector;
      };
      recording.makeDemo = [this, standard] {
        auto detector = standard.makeDemo();
        detectors.push_back(detector);
        return detector;
      };
      return recording;
    };
    return o;
  }

  bool nowPlayingAvailable_ = true;
  std::size_t taken_ = 0;
};

// The control changes of A minor under the default mapping (Root 104 on CC 20, Scale 127 on CC 22,
// channel 1), each sent twice.
inline std::vector<Cc> aMinorWithRepeats() { return {{1, 20, 104}, {1, 22, 127}, {1, 20, 104}, {1, 22, 127}}; }

}  // namespace kadenzo::testing
