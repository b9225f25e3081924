#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaMonitor.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "runtime/EventLoop.h"
#include "support/DBusSession.h"
#include "support/MpvPlayer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;

class MediaMonitorMpvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bus = testing::DBusSession::start(&error);
    ASSERT_TRUE(bus) << error;
    bus->exportAddress();
    ASSERT_TRUE(testing::makeTaggedTrack(folder.path() / "first.ogg", "远方的灯 (伴奏)", "林小雨 / 王五", &error)) << error;
    ASSERT_TRUE(testing::makeTaggedTrack(folder.path() / "second.ogg", "第二首歌", "张三", &error)) << error;
  }

  // Runs the loop until the poll under way (if any) has finished, then polls once more and
  // waits for that poll to finish too.
  void pollOnceMore() {
    ASSERT_TRUE(loop.runUntil([&] { return !monitor->isPollInFlight(); }, 10s));
    monitor->poll();
    ASSERT_TRUE(loop.runUntil([&] { return !monitor->isPollInFlight(); }, 10s));
  }

  // No window titles: only the player speaks.
  testing::ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  testing::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
  std::unique_ptr<testing::DBusSession> bus;
  testing::TempDir folder{"kadenzo-mpv"};
  runtime::EventLoop loop;
  const runtime::SystemClock systemClock;
  std::unique_ptr<MediaMonitor> monitor;
  std::vector<std::optional<SongIdentity>> reports;
};

TEST_F(MediaMonitorMpvTest, ReportsTheSongsOfARealPlayerAndItsStop) {
  std::string error;
  auto mpv = testing::MpvPlayer::start(*bus, folder.path(), folder.path() / "first.ogg", &error);
  ASSERT_TRUE(mpv) << error;
  ASSERT_TRUE(mpv->waitForTitle("远方的灯 (伴奏)")) << "the player never showed its tagged title";

  monitor = std::make_unique<MediaMonitor>(loop, linuxMediaPlatform(loop, systemClock));
  ASSERT_TRUE(monitor->bridge().isAvailable());
  monitor->onChange = [&](std::optional<SongIdentity> song) { reports.push_back(std::move(song)); };
  monitor->start();

  ASSERT_TRUE(loop.runUntil([&] { return !reports.empty(); }, 30s)) << mpv->logText();
  ASSERT_TRUE(reports[0].has_value());
  EXPECT_EQ(reports[0]->title, "远方的灯");
  EXPECT_EQ(reports[0]->artist, "林小雨");
  EXPECT_EQ(reports[0]->rawTitle, "远方的灯 (伴奏)");
  EXPECT_EQ(reports[0]->sourceBundleID, std::nullopt) << "no window system, no front-most application";
  EXPECT_EQ(monitor->lastSource(), "MPRIS");
  pollOnceMore();
  EXPECT_EQ(reports.size(), 1u) << "the same song is reported once";

  ASSERT_TRUE(mpv->control({"open", "file://" + (folder.path() / "second.ogg").string()}, &error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return reports.back() && reports.back()->title == "第二首歌"; }, 30s));
  pollOnceMore();
  pollOnceMore();
  const auto second = std::count_if(reports.begin(), reports.end(),
                                    [](const auto& r) { return r && r->id() == "张三_第二首歌"; });
  EXPECT_EQ(second, 1);
  // While it switches, the player may briefly show no track or the bare file name; whatever it
  // showed on the way, the first song is not reported again and the new one stands last.
  const auto first = std::count_if(reports.begin(), reports.end(),
                                   [](const auto& r) { return r && r->title == "远方的灯"; });
  EXPECT_EQ(first, 1);
  ASSERT_TRUE(reports.back().has_value());
  EXPECT_EQ(reports.back()->id(), "张三_第二首歌");

  const auto before = reports.size();
  ASSERT_TRUE(mpv->control({"stop"}, &error)) << error;
  ASSERT_TRUE(loop.runUntil([&] { return reports.size() > before; }, 30s));
  EXPECT_FALSE(reports.back().has_value());
  EXPECT_EQ(monitor->lastSource(), "MPRIS（无曲目）");
  pollOnceMore();
  EXPECT_EQ(reports.size(), before + 1) << "no song is reported once";

  mpv->stop();  // the player leaves the bus: still nothing new to report
  pollOnceMore();
  pollOnceMore();
  EXPECT_EQ(reports.size(), before + 1);
  EXPECT_EQ(monitor->lastSource(), "MPRIS（无曲目）");
  monitor->stop();
}

}  // namespace
}  // namespace kadenzo
