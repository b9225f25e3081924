/*
 * Drives MediaMonitor with a fake now-playing service, script runner and window system, on a clock
 * and main queue that the test moves by hand, so polls, answers and timer ticks come in a fixed
 * order. A poll asks the service first, then the scripts of running players, then the window
 * titles, and the tests check which source answered and which songs reached onChange. Answers from
 * the service pass through the queue, so a test has to run it before checking; with the service
 * unavailable a poll finishes before it returns.
 */
#include "media/MediaMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/FakeMediaPlatform.h"

namespace kadenzo {
namespace {

using testing::FakeNowPlayingService;
using testing::FakeScriptRunner;
using testing::FakeWindowSystem;
using Track = NowPlayingService::Track;
using Window = WindowSystem::Window;
using namespace std::chrono_literals;

class MediaMonitorTest : public ::testing::Test {
 protected:
  // Builds the monitor; the fakes stay reachable through the raw pointers.
  void makeMonitor(bool serviceAvailable = true) {
    auto service = std::make_unique<FakeNowPlayingService>(queue, serviceAvailable);
    auto runner = std::make_unique<FakeScriptRunner>();
    auto windowSystem = std::make_unique<FakeWindowSystem>();
    // Taken before the fakes are moved into the monitor, which leaves the objects where they are.
    // A second makeMonitor() replaces the monitor along with its fakes, so pointers copied earlier
    // must not be used after it.
    nowPlaying = service.get();
    scripts = runner.get();
    windows = windowSystem.get();
    monitor = std::make_unique<MediaMonitor>(
        queue, MediaMonitor::Platform{std::move(service), std::move(runner), std::move(windowSystem)});
    monitor->onChange = [this](std::optional<SongIdentity> song) { reports.push_back(std::move(song)); };
  }

  // One poll answered by the now-playing service with `answer`.
  void pollWith(std::optional<Track> answer) {
    // Queued before the poll because poll() fetches at once; runPending() then delivers the answer
    // to the monitor.
    nowPlaying->queueAnswer(std::move(answer));
    monitor->poll();
    queue.runPending();
  }

  // The clock and queue are declared before the monitor and so outlive it, as it holds on to the
  // queue for its timer.
  runtime::ManualClock clock;
  runtime::ManualMainQueue queue{clock};
  FakeNowPlayingService* nowPlaying = nullptr;
  FakeScriptRunner* scripts = nullptr;
  FakeWindowSystem* windows = nullptr;
  std::unique_ptr<MediaMonitor> monitor;
  std::vector<std::optional<SongIdentity>> reports;
};

TEST_F(MediaMonitorTest, PollsAtOnceThenEveryTwoSecondsUntilStopped) {
  makeMonitor();
  EXPECT_EQ(monitor->lastSource(), "未启动");
  monitor->start();
  monitor->start();
  EXPECT_EQ(nowPlaying->fetchCount(), 1) << "the first poll runs at once, and only one start counts";

  for (int tick = 0; tick < 2; ++tick) {
    // Without an answer the poll would stay in flight and the next tick would be dropped. Each
    // turn therefore answers one poll and lets one tick start another, which takes the count from
    // 1 to 3.
    ASSERT_TRUE(nowPlaying->answerPending(std::nullopt));
    queue.runPending();
    queue.advance(2s);
  }
  EXPECT_EQ(nowPlaying->fetchCount(), 3);

  // A poll under way when the monitor stops still finishes and reports.
  monitor->stop();
  EXPECT_FALSE(monitor->isStarted());
  ASSERT_TRUE(nowPlaying->answerPending(Track{"Blue Harbor", "Mira Lane", true}));
  queue.runPending();
  // Ten seconds would hold five ticks, so an unchanged count shows that the timer has stopped.
  queue.advance(10s);
  EXPECT_EQ(nowPlaying->fetchCount(), 3);
  ASSERT_EQ(reports.size(), 1u);
  // The id is the cleaned artist, an underscore and the cleaned title.
  EXPECT_EQ(reports[0]->id(), "miralane_blueharbor");
}

TEST_F(MediaMonitorTest, PollsWhileOneIsInFlightAreDroppedNotQueued) {
  makeMonitor();
  monitor->start();
  monitor->poll();
  queue.advance(2s);  // a timer tick while the first poll still waits
  monitor->poll();
  // Two direct polls and one timer tick came while the first poll was waiting, and none of them
  // reached the service.
  EXPECT_EQ(nowPlaying->fetchCount(), 1);
  EXPECT_TRUE(monitor->isPollInFlight());

  ASSERT_TRUE(nowPlaying->answerPending(Track{"Blue Harbor", "", true}));
  queue.runPending();
  EXPECT_FALSE(monitor->isPollInFlight());
  monitor->poll();
  // Exactly 2 also shows that the three dropped polls were not made up for once the answer came.
  EXPECT_EQ(nowPlaying->fetchCount(), 2) << "a poll after the answer runs";
}

TEST_F(MediaMonitorTest, ReportsEachChangeOfSongOnce) {
  makeMonitor();
  // The front-most application is recorded in the song as its source, so it appears as "mpv" in
  // the expected identity below.
  windows->frontmost = "mpv";

  pollWith(std::nullopt);
  EXPECT_TRUE(reports.empty()) << "nothing found while no song is current: no report";
  EXPECT_EQ(monitor->lastSource(), "MPRIS（无曲目）");

  pollWith(Track{"Blue Harbor (Live)", "Mira Lane / Kai", true});
  // The earlier answer loses "(Live)" and the second artist when cleaned, so both come to
  // blueharbor and miralane. The report keeps the raw title of the first one.
  pollWith(Track{"Blue Harbor", "Mira Lane", false});  // same key, paused: still the same song
  ASSERT_EQ(reports.size(), 1u);
  const SongIdentity expected{"blueharbor", "miralane", "mpv", "Blue Harbor (Live)"};
  EXPECT_EQ(reports[0], expected);
  EXPECT_EQ(monitor->current(), expected);
  EXPECT_EQ(monitor->lastSource(), "MPRIS");

  // A title that cleans to nothing is not a song: no report, the current song stays.
  pollWith(Track{"🎵 ♪ !!", "", true});
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(monitor->current(), expected);

  // The same song seen from another front-most application is not a new song.
  windows->frontmost = "other";
  pollWith(Track{"Blue Harbor", "Mira Lane", true});
  EXPECT_EQ(reports.size(), 1u);

  // The first empty answer clears the current song and reports that; the second changes nothing.
  // With no current song left, the same track then counts as new and is reported with the
  // front-most application of that moment.
  pollWith(std::nullopt);
  pollWith(std::nullopt);
  pollWith(Track{"Blue Harbor", "Mira Lane", true});
  ASSERT_EQ(reports.size(), 3u) << "song, no song (once), the song again";
  EXPECT_FALSE(reports[1].has_value());
  EXPECT_EQ(reports[2]->id(), "miralane_blueharbor");
  EXPECT_EQ(reports[2]->sourceBundleID, "other");

  // The bracketed 【伴奏】 is dropped in cleaning just as "(Live)" was, while the Chinese characters
  // themselves are kept.
  pollWith(Track{"远方的灯【伴奏】", "林小雨", true});
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3]->id(), "林小雨_远方的灯");
}

// Which source answers a poll, and what each one gives.
TEST_F(MediaMonitorTest, FallsBackFromNowPlayingToPlayerScriptsToWindowTitles) {
  // The script texts serve both as keys for the fake runner's results and as the expected record
  // of what ran.
  const std::string music = MediaMonitor::musicScript();
  const std::string spotify = MediaMonitor::spotifyScript();
  using App = WindowSystem::Application;
  struct Case {
    const char* name;
    bool serviceAvailable;
    std::optional<Track> nowPlaying;
    std::vector<App> applications;
    // No value leaves the fake without a result for the script, while an empty string is a script
    // that ran and had nothing to say. Both make the monitor try the next source.
    std::optional<std::string> musicResult;
    std::optional<std::string> spotifyResult;
    // No value stands for a window list that cannot be read, an empty vector for one without
    // windows; either way no song is found.
    std::optional<std::vector<Window>> windows;
    std::string expectedSource;
    // Compared as a whole and in order, so it also fixes that Music is asked before Spotify and
    // that no script runs after one has answered.
    std::vector<std::string> expectedScripts;
    std::optional<std::pair<std::string, std::string>> expectedSong;  // cleaned title, artist
  };
  // Also given to rows where an earlier source answers, to show that the window title is then
  // passed over.
  const std::vector<Window> playerWindow = {{"Spotify", "Night Drive - Kai", 0}};
  // In the row with Music still launching, both players carry a false launch flag, yet only Music
  // is held back: Spotify is asked regardless. In the last two rows nothing is found, and the
  // source named depends on whether the service was available.
  const std::vector<Case> cases = {
      {"a now-playing title wins", true, Track{"Blue Harbor", "Mira Lane", true},
       {App{"com.apple.Music", true}}, "Song\nArtist", std::nullopt, playerWindow,
       "MPRIS", {}, std::pair{"blueharbor", "miralane"}},
      {"an artist without a title goes to the fall-backs", true, Track{"", "Mira Lane", true}, {},
       std::nullopt, std::nullopt, std::nullopt, "MPRIS（无曲目）", {}, std::nullopt},
      {"Music answers first", true, std::nullopt,
       {App{"com.spotify.client", true}, App{"com.apple.Music", true}}, "Blue Harbor\nMira Lane", "Other\nOne",
       playerWindow, "AppleScript", {music}, std::pair{"blueharbor", "miralane"}},
      {"Music still launching: only Spotify is asked", true, std::nullopt,
       {App{"com.apple.Music", false}, App{"com.spotify.client", false}}, "Blue Harbor\nMira Lane",
       "Night Drive\nKai", std::nullopt, "AppleScript", {spotify}, std::pair{"nightdrive", "kai"}},
      {"a one-line result is a title alone", true, std::nullopt, {App{"com.spotify.client", true}},
       std::nullopt, "Night Drive", std::nullopt, "AppleScript", {spotify}, std::pair{"nightdrive", ""}},
      {"players that are not playing give way to window titles", true, std::nullopt,
       {App{"com.apple.Music", true}, App{"com.spotify.client", true}}, "", std::nullopt, playerWindow,
       "窗口标题", {music, spotify}, std::pair{"nightdrive", "kai"}},
      {"no player running: window titles", false, std::nullopt, {}, std::nullopt, std::nullopt, playerWindow,
       "窗口标题", {}, std::pair{"nightdrive", "kai"}},
      {"nothing anywhere, service unavailable", false, std::nullopt, {}, std::nullopt, std::nullopt,
       std::vector<Window>{}, "不可用", {}, std::nullopt},
      {"nothing anywhere, no window list", true, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
       "MPRIS（无曲目）", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new monitor starts without a current song and with fresh fakes, but `reports` belongs to
    // the fixture and would carry over from the row before.
    reports.clear();
    makeMonitor(c.serviceAvailable);
    windows->applications = c.applications;
    windows->windows = c.windows;
    if (c.musicResult) scripts->results[music] = c.musicResult;
    if (c.spotifyResult) scripts->results[spotify] = c.spotifyResult;
    if (c.serviceAvailable) nowPlaying->queueAnswer(c.nowPlaying);
    monitor->poll();
    queue.runPending();

    EXPECT_FALSE(monitor->isPollInFlight());
    // An unavailable service is not asked at all, which is why no answer is queued for it above.
    EXPECT_EQ(nowPlaying->fetchCount(), c.serviceAvailable ? 1 : 0);
    EXPECT_EQ(monitor->lastSource(), c.expectedSource);
    EXPECT_EQ(scripts->ran, c.expectedScripts);
    if (c.expectedSong) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0]->title, c.expectedSong->first);
      EXPECT_EQ(reports[0]->artist, c.expectedSong->second);
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST_F(MediaMonitorTest, PlayerScriptsAreKeptWordForWord) {
  const std::string music = MediaMonitor::musicScript();
  // The doubled backslash puts a backslash and an n into the script, so the line break is made
  // when AppleScript runs it. That break separates title from artist in the result.
  EXPECT_EQ(music,
            "tell application \"Music\"\n    if player state is playing then\n        set t to name of current "
            "track\n        set a to artist of current track\n        return t & \"\\n\" & a\n    end if\nend tell");
  EXPECT_EQ(music.size(), 188u);
  // Two more than the 188 of the Music script, which is the difference in length between "Spotify"
  // and "Music".
  EXPECT_EQ(MediaMonitor::spotifyScript().size(), 190u);
}

// Which window title the fall-back picks.
TEST_F(MediaMonitorTest, ChoosesThePlayerWindowWhoseTitleNamesSongAndArtist) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    // No value means that no window may be chosen, so nothing is reported.
    std::optional<std::string> expectedRawTitle;
    std::string expectedArtist;  // cleaned
  };
  // A title with " - " beats one without, wherever it stands in the list. Among several such
  // titles the last wins, so "Night Drive - Kai" replaces "A Song - One" and the bare "Spotify"
  // between them changes nothing; among bare titles the first counts. Layer 0 and an unknown layer
  // are accepted, layer 3 is not.
  const std::vector<Case> cases = {
      {"a titled window beats the bare player window", {{"Music", "Music", 0}, {"Music", "Blue Harbor - Mira Lane", 0}},
       "Blue Harbor", "miralane"},
      {"without a ' - ' title the front-most player window counts",
       {{"QQMusic", "Blue Harbor", 0}, {"NeteaseMusic", "Night Drive", 0}}, "Blue Harbor", ""},
      {"the last player window with ' - ' wins",
       {{"spotify", "A Song - One", 0}, {"spotify", "Spotify", 0}, {"spotify", "Night Drive - Kai", 0}},
       "Night Drive", "kai"},
      {"owner hints are matched in lower case, also Chinese ones",
       {{"Firefox", "News - Today", 0}, {"QQ音乐", "远方的灯 - 林小雨", 0}}, "远方的灯", "林小雨"},
      {"a one-character title is ignored", {{"Music", "A", 0}}, std::nullopt, ""},
      {"windows above the normal layer are ignored", {{"Music", "Blue Harbor - Mira Lane", 3}}, std::nullopt, ""},
      {"an unknown layer counts as normal", {{"Music", "Blue Harbor - Mira Lane", std::nullopt}}, "Blue Harbor",
       "miralane"},
      {"windows without an owner are ignored", {{"", "Blue Harbor - Mira Lane", 0}}, std::nullopt, ""},
      {"other applications are not players", {{"Terminal", "Blue Harbor - Mira Lane", 0}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    // With the service unavailable and no applications set, the poll goes straight to the window
    // titles and is finished when poll() returns, so the queue is not run.
    makeMonitor(false);
    windows->windows = c.windows;
    monitor->poll();
    if (c.expectedRawTitle) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(monitor->lastSource(), "窗口标题");
      EXPECT_EQ(reports[0]->rawTitle, c.expectedRawTitle);
      EXPECT_EQ(reports[0]->artist, c.expectedArtist);
    } else {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(monitor->lastSource(), "不可用");
    }
  }
}

TEST_F(MediaMonitorTest, HugeWindowTitlesAreCutBeforeTheyAreCleaned) {
  makeMonitor(false);
  // Song and artist stand at the front, so they survive a cut of the tail. The second " - " ends
  // the artist, which keeps the filler out of it.
  std::string title = "Blue Harbor - Mira Lane - ";
  while (title.size() < 4'000'000) title += "远方的灯 ";
  // The filler is 13 bytes a time, three for each Chinese character and one for the space, so the
  // title holds over 300,000 copies of it and is far longer than a real one.
  windows->windows = std::vector<Window>{{"Music", title, 0}};
  monitor->poll();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]->artist, "miralane");
  EXPECT_EQ(reports[0]->title, "blueharbor");
}

TEST_F(MediaMonitorTest, AnAnswerAfterTheMonitorIsGoneIsDropped) {
  makeMonitor();
  monitor->start();
  FakeNowPlayingService* service = nowPlaying;
  // start() has already polled, so exactly one fetch is waiting for its answer.
  ASSERT_EQ(service->pendingCount(), 1u);
  // The completion outlives the monitor only inside the fake; hand it over before destruction.
  ASSERT_TRUE(service->answerPending(Track{"Blue Harbor", "Mira Lane", true}));
  monitor.reset();
  // The answer is delivered now, with the monitor already destroyed, and must do nothing. The
  // fixture that onChange writes to is still alive, so a late report would show up in `reports`.
  queue.runPending();
  // Goes past several poll intervals, so a timer left behind by the destroyed monitor would fire
  // here.
  queue.advance(10s);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace kadenzo
