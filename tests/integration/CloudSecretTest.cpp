// The cloud secret on a session bus without a Secret Service: the application state on the real
// credential store, the real settings file and real HTTP against the local cloud stand-in, over
// two runs of the same profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/AppComposition.h"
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
    const std::string missing = next.logLine("⚠️ 读不到已保存的云端 Secret：");
    ASSERT_NE(missing.find(kNoKeyring), std::string::npos) << missing;

    next.state->syncNow(true);
    ASSERT_TRUE(next.mainQueue.runUntil([&] { return next.state->syncState->lastError.has_value(); },
                                        std::chrono::seconds(60)));
    const std::string failure = next.state->lastMessage->value_or("");
    EXPECT_TRUE(failure.starts_with("云端同步失败：app secret invalid（code 10014）\n"
                                    "   → 读不到已保存的云端 Secret，请在「高级设置」重新填写：系统钥匙环（Secret Service）不可用："))
        << failure;
    EXPECT_EQ(*next.state->syncState->lastError, failure.substr(std::string_view("云端同步失败：").size()));
  }
}

}  // namespace
}  // namespace kadenzo
