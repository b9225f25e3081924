// The cloud secret kept by the application state on the real credential store, the real settings
// file and real HTTP against the local cloud stand-in: on a session bus without a Secret Service,
// over two runs of the same profile, and on a Secret Service stand-in that counts what it is asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/AppComposition.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "state/AppState.h"
#include "state/DetectorFactory.h"
#include "support/CloudStandIn.h"
#include "support/DBusSession.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeMediaPlatform.h"
#include "support/FakeMidiBackend.h"
#include "support/ScopedEnvironment.h"
#include "support/SecretServiceStandIn.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using testing::CloudStandIn;

constexpr std::string_view kNoKeyring = "系统钥匙环（Secret Service）不可用：";

// One run of the application on the profile in `folder`: everything real but MIDI, the player
// and audio capture.
class AppRun {
 public:
  AppRun(const std::filesystem::path& folder, const CloudStandIn& cloud) {
    app::AppComposition::Overrides o;
    o.configFolder = folder;
    o.dataFolder = folder;
    o.clock = &clock;
    o.builtinTexts = FeishuBuiltinTexts{"", "", "", ""};
    FeishuTableClient::Options options;
    options.api = cloud.baseUrl();
    o.cloudOptions = options;
    o.makeMidiBackend = [this] { return std::make_unique<testing::FakeMidiBackend>(&clock); };
    o.makeMediaPlatform = [](runtime::MainQueue& queue) {
      MediaMonitor::Platform platform;
      platform.nowPlaying = std::make_unique<testing::FakeNowPlayingService>(queue);
      return platform;
    };
    o.makeDetectors = [this](runtime::MainQueue& queue, runtime::Clock& time) {
      return DetectorFactory::standard(queue, time, captures.factory());
    };
    composition = std::make_unique<app::AppComposition>(mainQueue, std::move(o));
  }
  ~AppRun() { state.reset(); }

  void start() {
    state = composition->createState();
    state->bootstrap();
    mainQueue.runPending();
  }

  [[nodiscard]] platform::SecretServiceCredentialStore& credentials() const {
    return dynamic_cast<platform::SecretServiceCredentialStore&>(composition->credentials());
  }
  // Runs the main queue until the credential store has no write on its way to the keyring.
  bool settleSecrets() {
    return mainQueue.runUntil([&] { return credentials().pendingWrites() == 0; }, std::chrono::seconds(30));
  }

  // The first line of the event log that begins with `prefix`, or "".
  [[nodiscard]] std::string logLine(std::string_view prefix) const {
    for (const auto& line : *state->midiLog) {
      const std::string message = line.size() > 11 ? line.substr(11) : line;
      if (message.starts_with(prefix)) return message;
    }
    return {};
  }

  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue{clock};
  testing::FakeCaptureFactory captures;
  std::unique_ptr<app::AppComposition> composition;
  std::shared_ptr<AppState> state;
};

TEST(CloudSecretTest, WithoutASecretServiceTheSecretIsKeptForThisRunOnlyAndMissedAtTheNextStart) {
  std::string error;
  auto bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  bus->exportAddress();
  auto cloud = CloudStandIn::start(&error);
  ASSERT_TRUE(cloud) << error;
  cloud->setItems(CloudStandIn::generatedItems(3));
  testing::TempDir folder("kadenzo-secretless");

  {
    SCOPED_TRACE("the run that saves the secret");
    AppRun run(folder.path(), *cloud);
    run.composition->settings().setFeishuOverrides(FeishuConfig{"", "", "", "", false});  // no launch sync
    run.start();
    run.state->applyFeishuOverrides(
        FeishuConfig{cloud->options().appID, cloud->options().appSecret, cloud->baseLink(), "", false});
    // The keyring's refusal comes back from its worker after the save has answered.
    constexpr std::string_view kWarning = "⚠️ 云端 Secret 只在本次运行有效，重启后需重新填写：";
    ASSERT_TRUE(run.mainQueue.runUntil([&] { return !run.logLine(kWarning).empty(); }, std::chrono::seconds(30)));
    const std::string warning = run.logLine(kWarning);
    ASSERT_NE(warning.find(kNoKeyring), std::string::npos) << warning;
    EXPECT_EQ(run.state->unkeptSecretWarning(), warning.substr(std::string_view("⚠️ ").size()));
    EXPECT_EQ(warning.find(cloud->options().appSecret), std::string::npos);

    // It works for this run.
    run.state->syncNow(true);
    ASSERT_TRUE(run.mainQueue.runUntil([&] { return run.state->syncState->lastSyncAt.has_value(); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(run.state->syncState->lastError, std::nullopt);
  }
  {
    SCOPED_TRACE("the next start");
    AppRun next(folder.path(), *cloud);
    next.start();
    // The saved secret is read in the background.
    ASSERT_TRUE(next.mainQueue.runUntil([&] { return !next.logLine("⚠️ 读不到已保存的云端 Secret：").empty(); },
                                        std::chrono::seconds(10)));
    const std::string missing = next.logLine("⚠️ 读不到已保存的云端 Secret：");
    ASSERT_NE(missing.find(kNoKeyring), std::string::npos) << missing;

    // The sync says why and where to enter the secret again, and asks the cloud nothing.
    const std::size_t tokens = cloud->requestCount(CloudStandIn::Endpoint::token);
    next.state->syncNow(true);
    ASSERT_TRUE(next.mainQueue.runUntil([&] { return next.state->syncState->lastError.has_value(); },
                                        std::chrono::seconds(60)));
    const std::string failure = next.state->lastMessage->value_or("");
    EXPECT_TRUE(failure.starts_with("云端同步失败：" + std::string(kNoKeyring))) << failure;
    EXPECT_TRUE(failure.ends_with("\n   → 读不到已保存的云端 Secret，请在「高级设置」重新填写")) << failure;
    EXPECT_EQ(*next.state->syncState->lastError, failure.substr(std::string_view("云端同步失败：").size()));
    EXPECT_EQ(cloud->requestCount(CloudStandIn::Endpoint::token), tokens);
  }
}

// A keyring asks the user before it stores, so each store it is asked for is a prompt: one save of
// the cloud page is one store (or one removal) of the secret.
TEST(CloudSecretTest, EachSaveOfTheOverridesStoresTheSecretOnceInTheKeyring) {
  std::string error;
  auto bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  bus->exportAddress();
  auto keyring = testing::SecretServiceStandIn::start(bus->address(), std::chrono::milliseconds(0), &error);
  ASSERT_TRUE(keyring) << error;
  auto cloud = CloudStandIn::start(&error);
  ASSERT_TRUE(cloud) << error;
  testing::TempDir folder("kadenzo-one-store");
  AppRun run(folder.path(), *cloud);
  run.composition->settings().setFeishuOverrides(FeishuConfig{"", "", "", "", false});
  ASSERT_TRUE(run.settleSecrets());
  run.start();

  const std::string link = cloud->baseLink();
  const struct {
    const char* name;
    FeishuConfig overrides;
    int stores;
    int deletions;
    std::optional<std::string> kept;
  } saves[] = {
      {"a new secret", {"cli_mine", "FirstSecret0123", link, "", false}, 1, 0, "FirstSecret0123"},
      {"the same secret with another table", {"cli_mine", "FirstSecret0123", link, "tblOther", false}, 1, 0,
       "FirstSecret0123"},
      {"another secret", {"cli_mine", "SecondSecret456", link, "", false}, 1, 0, "SecondSecret456"},
      {"no secret", {"", "", link, "", false}, 0, 1, std::nullopt},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    const int stores = keyring->stores();
    const int deletions = keyring->deletions();
    EXPECT_EQ(run.state->applyFeishuOverrides(save.overrides), std::nullopt);
    ASSERT_TRUE(run.settleSecrets());
    EXPECT_EQ(keyring->stores() - stores, save.stores);
    EXPECT_EQ(keyring->deletions() - deletions, save.deletions);
    EXPECT_EQ(keyring->secretWhere("item", std::string(SettingsKeys::appSecretItem)), save.kept);
    EXPECT_EQ(run.state->feishuOverrides(), save.overrides);
  }
  EXPECT_EQ(keyring->promptsShown(), 0);
}

// A start that cannot reach a Secret Service warns that the saved secret cannot be read only when
// one was saved: the profiles below never had one.
TEST(CloudSecretTest, WithoutASecretServiceAStartWarnsOfNoSecretWhenNoneWasSaved) {
  std::string error;
  auto bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  bus->exportAddress();
  auto cloud = CloudStandIn::start(&error);
  ASSERT_TRUE(cloud) << error;
  const std::string link = cloud->baseLink();

  const struct {
    const char* name;
    std::function<void(AppRun&)> prepare;
  } profiles[] = {
      {"the link saved from the cloud page",
       [&](AppRun& run) { run.state->applyFeishuOverrides(FeishuConfig{"", "", link, "", false}); }},
      {"the launch sync turned off, settings of an earlier version",
       [](AppRun& run) {
         // Written as that version wrote it: the document alone.
         run.composition->settingsBackend().setValue(
             SettingsKeys::feishu, SettingsValue::bytes(FeishuConfig{"", "", "", "", false}.toJsonText()));
       }},
  };
  for (const auto& profile : profiles) {
    SCOPED_TRACE(profile.name);
    testing::TempDir folder("kadenzo-never-saved");
    {
      AppRun first(folder.path(), *cloud);
      first.start();
      profile.prepare(first);
      first.composition->settings().flush();
    }
    AppRun next(folder.path(), *cloud);
    next.start();
    // The store keeps secrets in memory once its read of the saved one found no Secret Service.
    ASSERT_TRUE(next.mainQueue.runUntil([&] { return next.credentials().isInMemoryOnly(); }, std::chrono::seconds(10)));
    next.mainQueue.runPending();
    EXPECT_EQ(next.logLine("⚠️ 读不到已保存的云端 Secret"), "");
  }

  // Settings of an earlier version with an app of the user's own: its secret was saved with it.
  testing::TempDir folder("kadenzo-saved-before");
  {
    runtime::ManualClock clock;
    platform::FileSettingsBackend file(folder.path() / "settings.json", clock);
    file.setValue(SettingsKeys::feishu,
                  SettingsValue::bytes(FeishuConfig{"cli_mine", "", link, "", false}.toJsonText()));
    ASSERT_EQ(file.flush(), std::nullopt);
  }
  AppRun next(folder.path(), *cloud);
  next.start();
  ASSERT_TRUE(next.mainQueue.runUntil([&] { return !next.logLine("⚠️ 读不到已保存的云端 Secret：").empty(); },
                                      std::chrono::seconds(10)));
  EXPECT_NE(next.logLine("⚠️ 读不到已保存的云端 Secret：").find(kNoKeyring), std::string::npos);
}

}  // namespace
}  // namespace kadenzo
