#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/FeishuTableClient.h"
#include "cloud/HttpTransport.h"
#include "media/MediaMonitor.h"
#include "midi/MidiBackend.h"
#include "models/FeishuConfig.h"
#include "persistence/CredentialStore.h"
#include "persistence/SettingsBackend.h"
#include "persistence/SettingsStore.h"
#include "runtime/Clock.h"
#include "runtime/MainQueue.h"
#include "state/AppState.h"
#include "state/DetectorFactory.h"
#include "state/WindowCoordinatorHook.h"
#include "storage/KeyDatabase.h"

namespace kadenzo::app {

// The one place that builds the application's object graph on this machine's services. It owns
// the long-lived services (the clock, the settings backend and the credential store, the settings
// store over them, the key database, the HTTP transport) and makes the AppState::Services of an
// application state from them, with a new MIDI backend, media platform and detector factory for
// every state. Nothing is started: the caller creates the state and bootstraps it.
//
// What it builds unless told otherwise (Overrides):
//   clock             the system clock
//   settings backend  the settings file <config folder>/settings.json
//   credential store  the Secret Service (secrets kept in memory for the run when it does not answer)
//   settings store    over those two, with the deployment's built-in cloud texts
//   key database      <data folder>/kadenzo.sqlite
//   HTTP transport    libcurl
//   MIDI backend      the ALSA sequencer, else a running JACK server
//   media platform    MPRIS on the session bus, no script runner, the X11 window list
//   detectors         the detection engine over PulseAudio capture, and the simulated detector
//   cloud options     the deployment's open-API base address
//
// Usage (the desktop shell): make the composition with the Qt main queue, then
// `auto state = composition.createState(windowCoordinator); state->bootstrap();`.
// Headless programs pass a runtime::EventLoop; tests replace what they fake.
//
// Threads: main thread (the thread that runs `mainQueue`). Lifetime: the main queue (and an
// overriding clock) must outlive the composition, and the composition every state made from it.
class AppComposition {
 public:
  // Replacements for what the composition builds. Empty members keep the default.
  struct Overrides {
    // Folder of the settings file; default: defaultConfigFolder().
    std::optional<std::filesystem::path> configFolder;
    // Folder of the key database; default: defaultDataFolder().
    std::optional<std::filesystem::path> dataFolder;
    // The clock every service reads (not owned).
    runtime::Clock* clock = nullptr;
    std::unique_ptr<SettingsBackend> settingsBackend;
    std::unique_ptr<CredentialStore> credentialStore;
    std::optional<FeishuBuiltinTexts> builtinTexts;
    std::unique_ptr<HttpTransport> httpTransport;
    // Called once per state made.
    std::function<std::unique_ptr<MidiBackend>()> makeMidiBackend;
    std::function<MediaMonitor::Platform(runtime::MainQueue&)> makeMediaPlatform;
    std::function<DetectorFactory(runtime::MainQueue&, runtime::Clock&)> makeDetectors;
    std::optional<FeishuTableClient::Options> cloudOptions;
  };

  explicit AppComposition(runtime::MainQueue& mainQueue);
  AppComposition(runtime::MainQueue& mainQueue, Overrides overrides);
  ~AppComposition();
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  // What one application state is built from; the references point into this composition.
  [[nodiscard]] AppState::Services services(std::shared_ptr<WindowCoordinatorHook> windowCoordinator = nullptr);
  // AppState::create(services(windowCoordinator)); not bootstrapped.
  [[nodiscard]] std::shared_ptr<AppState> createState(std::shared_ptr<WindowCoordinatorHook> windowCoordinator = nullptr);

  // The user's folders of the XDG base-directory convention, with "kadenzo" appended:
  // $XDG_CONFIG_HOME (else ~/.config) and $XDG_DATA_HOME (else ~/.local/share); relative values
  // are ignored; the system's temporary folder when neither is available.
  [[nodiscard]] static std::filesystem::path defaultConfigFolder();
  [[nodiscard]] static std::filesystem::path defaultDataFolder();

  [[nodiscard]] runtime::MainQueue& mainQueue() const { return mainQueue_; }
  [[nodiscard]] runtime::Clock& clock() const { return clock_; }
  [[nodiscard]] SettingsBackend& settingsBackend() const { return *settingsBackend_; }
  [[nodiscard]] CredentialStore& credentials() const { return *credentials_; }
  [[nodiscard]] SettingsStore& settings() const { return *settings_; }
  [[nodiscard]] KeyDatabase& database() const { return *database_; }
  [[nodiscard]] HttpTransport& httpTransport() const { return *httpTransport_; }
  // Where the settings file and the key database live (also when their defaults were replaced).
  [[nodiscard]] const std::filesystem::path& configFolder() const { return configFolder_; }
  [[nodiscard]] const std::filesystem::path& dataFolder() const { return dataFolder_; }

 private:
  runtime::MainQueue& mainQueue_;
  const std::filesystem::path configFolder_;
  const std::filesystem::path dataFolder_;
  std::unique_ptr<runtime::Clock> ownClock_;  // none when the clock was given
  runtime::Clock& clock_;
  std::unique_ptr<SettingsBackend> settingsBackend_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<KeyDatabase> database_;
  std::unique_ptr<HttpTransport> httpTransport_;
  std::function<std::unique_ptr<MidiBackend>()> makeMidiBackend_;
  std::function<MediaMonitor::Platform(runtime::MainQueue&)> makeMediaPlatform_;
  std::function<DetectorFactory(runtime::MainQueue&, runtime::Clock&)> makeDetectors_;
  FeishuTableClient::Options cloudOptions_;
};

}  // namespace kadenzo::app
