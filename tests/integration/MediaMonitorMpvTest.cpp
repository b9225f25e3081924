#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaMonitor.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "runtime/EventLoop.h"
#include "support/DBusSession.h"
#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using testing::runCommand;

// The MPRIS plug-in of mpv, wherever the distribution put it.
std::optional<std::filesystem::path> mprisPlugin() {
  for (const char* candidate : {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so",
                                "/usr/lib/x86_64-linux-gnu/mpv/scripts/mpris.so"}) {
    if (std::filesystem::exists(candidate)) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

// A minute of quiet tone in an Ogg Vorbis file tagged with title and artist.
void makeTrack(const std::filesystem::path& file, const std::string& title, const std::string& artist) {
  const auto r = runCommand({"sox", "-n", "-r", "44100", "-c", "2", "--add-comment", "TITLE=" + title,
                             "--add-comment", "ARTIST=" + artist, file.string(), "synth", "60", "sine", "440",
                             "vol", "0.05"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

class MediaMonitorMpvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bus = testing::DBusSession::start(&error);
    ASSERT_TRUE(bus) << error;
    bus->exportAddress();
    makeTrack(folder.path() / "first.ogg", "远方的灯 (伴奏)", "林小雨 / 王五");
    makeTrack(folder.path() / "second.ogg", "第二首歌", "张三");
  }

  // Runs the loop until the poll under way (if any) has finished, then polls once more and
  // waits for that poll to finish too.
  void pollOnceMore() {
    ASSERT_TRUE(loop.runUntil([&] { return !monitor->isPollInFlight(); }, 10s));
    monitor->poll();
    ASSERT_TRUE(loop.runUntil([&] { return !monitor->isPollInFlight(); }, 10s));
  }

  void playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"playerctl", "--player=mpv"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = runCommand(argv, {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}}, 10s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // No window titles: only the player speaks.
  testing::ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  testing::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
  std::unique_ptr<testing::DBusSession> bus;
  testing::TempDir folder{"kadenzo-mpv"};
  runtime::EventLoop loop;
  std::unique_ptr<MediaMonitor> monitor;
  std::vector<std::optional<SongIdentity>> reports;
};

TEST_F(MediaMonitorMpvTest, ReportsTheSongsOfARealPlayerAndItsStop) {
  const auto plugin = mprisPlugin();
  ASSERT_TRUE(plugin) << "the mpv-mpris package is missing";
  testing::ServiceProcess::Options options;
  options.argv = {"mpv", "--no-config", "--script=" + plugin->string(), "--no-video", "--ao=null", "--idle=yes",
                  "--loop-file=inf", "--no-terminal", (folder.path() / "first.ogg").string()};
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                         {"HOME", folder.path().string()},
                         {"XDG_CONFIG_HOME", (folder.path() / "config").string()}};
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.logFile = folder.path() / "mpv.log";
  std::string error;
  auto mpv = testing::ServiceProcess::start(options, &error);
  ASSERT_TRUE(mpv) << error;

  monitor = std::make_unique<MediaMonitor>(loop, linuxMediaPlatform(loop));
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

  playerctl({"open", "file://" + (folder.path() / "second.ogg").string()});
  ASSERT_TRUE(loop.runUntil([&] { return reports.back() && reports.back()->title == "第二首歌"; }, 30s));
  pollOnceMore();
  pollOnceMore();
  const auto second = std::count_if(reports.begin(), reports.end(),
                                    [](const auto& r) { return r && r->id() == "张三_第二首歌"; });
  EXPECT_EQ(second, 1);
  // While it switches, the player may briefly have no track, which is reported as no song.
  EXPECT_LE(reports.size(), 3u);
  EXPECT_TRUE(reports.back().has_value());

  const auto before = reports.size();
  playerctl({"stop"});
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
