/*
 * Checks where the composition puts its folders and stores and how it supplies the platform
 * services of a state. One test reads the default folders under three sets of environment
 * variables; the other two build a whole composition over a manual clock and queue, once on
 * folders taken from the environment and once on overrides, and create states from it. A value set
 * on a state passes through the shared settings backend to settings.json once flushed, while the
 * cloud secret goes to the credential store. The scoped variables have to be in place before the
 * composition is built, since it takes its folders from them.
 */
#include "app/AppComposition.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeMediaPlatform.h"
#include "support/FakeMidiBackend.h"
#include "support/FileText.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using app::AppComposition;
using testing::ScopedEnvironment;
using testing::TempDir;

// Every row sets or clears all three variables, so the machine's own values cannot colour a
// result. In the second row "relative/config" is passed over because it is not absolute, and the
// configuration folder becomes .config/kadenzo under the home folder.
TEST(AppCompositionTest, TheDefaultFoldersFollowTheXdgConvention) {
  TempDir config("kadenzo-xdg-config");
  TempDir data("kadenzo-xdg-data");
  TempDir home("kadenzo-home");
  // With no variable to go by, configuration and data share this one folder.
  const std::filesystem::path temporary = std::filesystem::temp_directory_path() / "kadenzo";
  const struct {
    const char* name;
    std::optional<std::string> configHome;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::filesystem::path configFolder;
    std::filesystem::path dataFolder;
  } cases[] = {
      {"the XDG variables", config.path().string(), data.path().string(), home.path().string(),
       config.path() / "kadenzo", data.path() / "kadenzo"},
      {"relative values are ignored", "relative/config", "", home.path().string(),
       home.path() / ".config" / "kadenzo", home.path() / ".local/share" / "kadenzo"},
      {"no home either", std::nullopt, std::nullopt, std::nullopt, temporary, temporary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The guards live for one pass of the loop, so no row sees the values of the row before it.
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
    const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnvironment homeFolder("HOME", c.home);
    EXPECT_EQ(AppComposition::defaultConfigFolder(), c.configFolder);
    EXPECT_EQ(AppComposition::defaultDataFolder(), c.dataFolder);
  }
}

// The real stores in the user's folders: what a state changes lands in the settings file and the
// key database there, and the cloud secret in the credential store, never in the file.
TEST(AppCompositionTest, AStateOnTheRealStoresKeepsItsDataInTheUsersFolders) {
  TempDir folder("kadenzo-composition");
  const ScopedEnvironment configHome("XDG_CONFIG_HOME", (folder.path() / "config").string());
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (folder.path() / "data").string());
  // Nothing of this machine's desktop is reached.
  const ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kadenzo/bus");
  const ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  const ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);

  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue(clock);
  AppComposition::Overrides overrides;
  overrides.clock = &clock;
  overrides.credentialStore = std::make_unique<testing::FakeCredentialStore>();
  // Declared after the clock and the queue it borrows, and so destroyed before them. The overrides
  // are moved because they own the credential store.
  AppComposition composition(mainQueue, std::move(overrides));
  const auto configFolder = folder.path() / "config" / "kadenzo";
  const auto dataFolder = folder.path() / "data" / "kadenzo";
  EXPECT_EQ(composition.configFolder(), configFolder);
  EXPECT_EQ(composition.dataFolder(), dataFolder);
  EXPECT_EQ(composition.database().fileURL(), dataFolder / "kadenzo.sqlite");
  // The database file exists as soon as the composition is built, before any state is created.
  EXPECT_TRUE(std::filesystem::exists(dataFolder / "kadenzo.sqlite"));

  {
    auto state = composition.createState();
    state->intensity = 33;
    // Starts from the current overrides and changes the secret alone, so the other cloud fields
    // are applied back as they were.
    FeishuConfig cloud = state->feishuOverrides();
    cloud.appSecret = "SecretNeverInTheFile";
    state->applyFeishuOverrides(cloud);
  }
  // The manual clock is not advanced in this test, so the write is asked for explicitly before the
  // file is read.
  composition.settingsBackend().flush();
  const std::string file = testing::fileText(configFolder / "settings.json");
  // The number is written as a floating-point value: 33 set on the state reads 33.0 in the file.
  EXPECT_NE(file.find("\"pzk.intensity\": 33.0"), std::string::npos) << file;
  EXPECT_EQ(file.find("SecretNeverInTheFile"), std::string::npos);
  EXPECT_EQ(composition.credentials().read(SettingsKeys::appSecretItem), "SecretNeverInTheFile");
}

// The folders given replace the user's; each state gets a MIDI backend, media platform and
// detectors of its own, over the same stores.
TEST(AppCompositionTest, OverridesReplaceTheDefaultsAndEveryStateGetsItsOwnPlatformServices) {
  TempDir folder("kadenzo-composition");
  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue(clock);
  // The factories below capture these counters by reference, so they are declared ahead of the
  // composition that keeps the factories.
  int backends = 0;
  int platforms = 0;
  int detectorFactories = 0;
  AppComposition::Overrides overrides;
  overrides.configFolder = folder.path() / "settings";
  overrides.dataFolder = folder.path() / "db";
  overrides.clock = &clock;
  overrides.credentialStore = std::make_unique<testing::FakeCredentialStore>();
  overrides.makeMidiBackend = [&backends] {
    ++backends;
    return std::make_unique<testing::FakeMidiBackend>();
  };
  overrides.makeMediaPlatform = [&platforms](runtime::MainQueue& queue) {
    ++platforms;
    MediaMonitor::Platform platform;
    platform.nowPlaying = std::make_unique<testing::FakeNowPlayingService>(queue, false);
    return platform;
  };
  overrides.makeDetectors = [&detectorFactories](runtime::MainQueue&, runtime::Clock&) {
    ++detectorFactories;
    return DetectorFactory{};
  };
  AppComposition composition(mainQueue, std::move(overrides));
  // Compares addresses: the composition has to use the very clock it was given.
  EXPECT_EQ(&composition.clock(), &clock);
  EXPECT_EQ(composition.database().fileURL(), folder.path() / "db" / "kadenzo.sqlite");

  auto first = composition.createState();
  first->intensity = 42;
  // The first state is gone before the second is made, so the 42 read below can only come from the
  // store they share.
  first.reset();
  auto second = composition.createState();
  EXPECT_EQ(*second->intensity, 42) << "the same settings store";
  // Two calls of createState, two calls of each factory: nothing is carried over from the first
  // state.
  EXPECT_EQ(backends, 2);
  EXPECT_EQ(platforms, 2);
  EXPECT_EQ(detectorFactories, 2);
  second.reset();
  composition.settingsBackend().flush();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "settings" / "settings.json"));
}

}  // namespace
}  // namespace kadenzo
