/*
 * Settles each service once, in the constructor's initializer list, taking the caller's
 * replacement where one is given and building the Linux default otherwise. Later members are built
 * from earlier ones: folders and clock first, then the backends, then the stores over them.
 * services() joins references to these shared objects with newly made MIDI, media and detector
 * parts, and createState() passes the result to AppState::create.
 */
#include "app/AppComposition.h"

#include <utility>

#include "platform/linux/CurlHttpTransport.h"
#include "platform/linux/FileSettingsBackend.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "platform/linux/LinuxMidiBackend.h"
#include "platform/linux/PulseCaptureFactory.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "platform/linux/UserDirectories.h"

namespace kadenzo::app {

namespace {

constexpr const char* kFolderName = "kadenzo";
constexpr const char* kSettingsFileName = "settings.json";

// make runs only when no value was given, so a replaced folder never triggers the directory
// lookup.
template <class T, class Make>
T valueOr(std::optional<T>&& given, Make make) {
  return given ? std::move(*given) : make();
}

// A null pointer counts as not given, so a caller cannot ask for a service to be absent. make may
// return a pointer to a derived class; the conditional converts it.
template <class T, class Make>
std::unique_ptr<T> ownedOr(std::unique_ptr<T>&& given, Make make) {
  return given ? std::move(given) : make();
}

}  // namespace

std::filesystem::path AppComposition::defaultConfigFolder() {
  const auto base = platform::userConfigDirectory();
  return (base ? *base : platform::temporaryDirectory()) / kFolderName;
}

std::filesystem::path AppComposition::defaultDataFolder() {
  const auto base = platform::userDataDirectory();
  // Both defaults append the same name, so if neither base is known they coincide: with /tmp as
  // temporary directory, both are /tmp/kadenzo.
  return (base ? *base : platform::temporaryDirectory()) / kFolderName;
}

AppComposition::AppComposition(runtime::MainQueue& mainQueue) : AppComposition(mainQueue, Overrides{}) {}

// Members initialise in the order the class declares them, not the order written here. ownClock_
// must stay before clock_, which binds to it when no clock was given.
AppComposition::AppComposition(runtime::MainQueue& mainQueue, Overrides overrides)
    : mainQueue_(mainQueue),
      configFolder_(valueOr(std::move(overrides.configFolder), defaultConfigFolder)),
      dataFolder_(valueOr(std::move(overrides.dataFolder), defaultDataFolder)),
      ownClock_(overrides.clock != nullptr ? nullptr : std::make_unique<runtime::SystemClock>()),
      clock_(overrides.clock != nullptr ? *overrides.clock : *ownClock_),
      settingsBackend_(ownedOr(std::move(overrides.settingsBackend),
                               [this] {
                                 // Runs during construction, so configFolder_ and clock_ must be
                                 // declared before settingsBackend_.
                                 return std::make_unique<platform::FileSettingsBackend>(
                                     configFolder_ / kSettingsFileName, clock_);
                               })),
      credentials_(ownedOr(std::move(overrides.credentialStore),
                           [&mainQueue] { return std::make_unique<platform::SecretServiceCredentialStore>(mainQueue); })),
      settings_(std::make_unique<SettingsStore>(
          *settingsBackend_, *credentials_,
          valueOr(std::move(overrides.builtinTexts), FeishuBuiltinTexts::deployment))),
      database_(std::make_unique<KeyDatabase>(dataFolder_, clock_)),
      httpTransport_(ownedOr(std::move(overrides.httpTransport), [] { return std::make_unique<CurlHttpTransport>(); })),
      makeMidiBackend_(overrides.makeMidiBackend ? std::move(overrides.makeMidiBackend)
                                                 : [&mainQueue] { return makeLinuxMidiBackend(mainQueue); }),
      makeMediaPlatform_(overrides.makeMediaPlatform
                             ? std::move(overrides.makeMediaPlatform)
                             : [this](runtime::MainQueue& queue) { return linuxMediaPlatform(queue, clock_); }),
      makeDetectors_(overrides.makeDetectors ? std::move(overrides.makeDetectors)
                                             : [](runtime::MainQueue& queue, runtime::Clock& clock) {
                                                 return DetectorFactory::standard(queue, clock, pulseCaptureFactory());
                                               }),
      cloudOptions_(valueOr(std::move(overrides.cloudOptions), [] { return FeishuTableClient::Options{}; })) {}

// Members go in reverse order of declaration: the settings store before the backend and
// credentials it was built over, an owned clock after both.
AppComposition::~AppComposition() = default;

AppState::Services AppComposition::services(std::shared_ptr<WindowCoordinatorHook> windowCoordinator) {
  // The values are positional and must follow the order AppState::Services expects.
  return AppState::Services{mainQueue_,
                            clock_,
                            *settings_,
                            *database_,
                            makeMidiBackend_(),
                            makeMediaPlatform_(mainQueue_),
                            makeDetectors_(mainQueue_, clock_),
                            *httpTransport_,
                            cloudOptions_,
                            std::move(windowCoordinator)};
}

std::shared_ptr<AppState> AppComposition::createState(std::shared_ptr<WindowCoordinatorHook> windowCoordinator) {
  return AppState::create(services(std::move(windowCoordinator)));
}

}  // namespace kadenzo::app
