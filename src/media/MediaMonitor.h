#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "media/NowPlayingService.h"
#include "media/ScriptRunner.h"
#include "media/WindowSystem.h"
#include "models/SongIdentity.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

// Finds out which song the user's player is playing and reports each change of song once.
//
// Every 2 seconds (and on demand) it asks the now-playing service; when that gives no title it
// asks the two scriptable players (Music, then Spotify) and then looks at the titles of player
// windows. Title and artist are cleaned with SongIdentityNormalizer; `onChange` is called only
// when the song key differs from the one reported last, or once with none when nothing is
// playing any more.
//
// Threads: main thread only (construction, every call, every callback). The poll timer and the
// now-playing answers run on the injected main queue, which must outlive the monitor.
class MediaMonitor {
 public:
  // The platform services the monitor asks. Missing pieces answer nothing.
  struct Platform {
    std::unique_ptr<NowPlayingService> nowPlaying;
    std::unique_ptr<ScriptRunner> scripts;
    std::unique_ptr<WindowSystem> windowSystem;
  };

  // Called with the new song, or none when nothing is playing any more.
  using ChangeHandler = std::function<void(std::optional<SongIdentity>)>;

  static constexpr double kPollIntervalSeconds = 2.0;

  // Texts of lastSource().
  static constexpr std::string_view kSourceNotStarted = "未启动";
  static constexpr std::string_view kSourceNowPlaying = "MPRIS";
  static constexpr std::string_view kSourceScript = "AppleScript";
  static constexpr std::string_view kSourceWindowTitle = "窗口标题";
  static constexpr std::string_view kSourceNowPlayingNoTrack = "MPRIS（无曲目）";
  static constexpr std::string_view kSourceUnavailable = "不可用";

  // Lower-case fragments of the owner names of player windows.
  static constexpr std::array<std::string_view, 12> kPlayerHints = {
      "qqmusic", "qq音乐", "kugou", "酷狗", "netease", "cloudmusic",
      "网易云", "spotify", "applemusic", "music", "karaoke", "kg.qq"};

  // The two scriptable players, asked in this order.
  static constexpr std::string_view kMusicIdentifier = "com.apple.Music";
  static constexpr std::string_view kSpotifyIdentifier = "com.spotify.client";
  [[nodiscard]] static std::string musicScript();
  [[nodiscard]] static std::string spotifyScript();

  MediaMonitor(runtime::MainQueue& mainQueue, Platform platform);
  ~MediaMonitor();
  MediaMonitor(const MediaMonitor&) = delete;
  MediaMonitor& operator=(const MediaMonitor&) = delete;

  ChangeHandler onChange;

  // Polls at once and then every 2 seconds. Does nothing when already started.
  void start();
  // One poll now, unless one is under way (then nothing happens: polls are dropped, not queued).
  void poll();
  // Stops the timer. A poll under way still finishes and may still report.
  void stop();

  // The identity reported last (none before the first report and after a report of none).
  [[nodiscard]] const std::optional<SongIdentity>& current() const { return current_; }
  // Where the latest poll found its answer (one of the kSource... texts).
  [[nodiscard]] const std::string& lastSource() const { return lastSource_; }
  // The now-playing service; the application state reads isAvailable() to label the source.
  [[nodiscard]] const NowPlayingService& bridge() const { return *bridge_; }
  [[nodiscard]] bool isStarted() const { return started_; }
  [[nodiscard]] bool isPollInFlight() const { return inFlight_; }

 private:
  struct Liveness {};
  using TitleAndArtist = std::pair<std::string, std::string>;

  void handleNowPlaying(const std::optional<NowPlayingService::Track>& track);
  void fallbackAfterNowPlayingMiss();
  [[nodiscard]] std::optional<TitleAndArtist> scriptNowPlaying();
  [[nodiscard]] std::optional<std::string> runScript(const std::string& source);
  [[nodiscard]] std::optional<TitleAndArtist> windowTitleNowPlaying();
  void emit(const std::string& title, const std::string& artist);

  runtime::MainQueue& mainQueue_;
  const std::unique_ptr<NowPlayingService> bridge_;
  const std::unique_ptr<ScriptRunner> scripts_;
  const std::unique_ptr<WindowSystem> windowSystem_;

  std::optional<SongIdentity> current_;
  std::string lastSource_{kSourceNotStarted};
  runtime::TimerHandle timer_;
  bool inFlight_ = false;
  std::string lastEmittedKey_;
  bool started_ = false;

  // Work posted to the main queue holds this weakly and does nothing once the monitor is gone.
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
};

}  // namespace kadenzo
