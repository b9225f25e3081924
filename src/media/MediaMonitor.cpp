/*
 * Each poll walks a chain of sources, and the first usable answer goes through emit(), which
 * cleans it and tells onChange about a change. poll() sets inFlight_, and the end of the chain
 * clears it, even when the now-playing answer arrives in a later turn of the main queue, so two
 * polls never overlap. lastSource_ is written before emit(), so a handler that reads it sees the
 * source of the song it is given.
 */
#include "media/MediaMonitor.h"

#include <algorithm>
#include <utility>

#include "media/NowPlayingBridge.h"
#include "models/TextLimit.h"
#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"
#include "runtime/Clock.h"

namespace kadenzo {

namespace {

// The script returns title, line feed, artist. It returns no text while the player is not playing,
// so the search moves on to the next source.
std::string playerScript(std::string_view player) {
  std::string script = "tell application \"";
  script += player;
  script +=
      "\"\n"
      "    if player state is playing then\n"
      "        set t to name of current track\n"
      "        set a to artist of current track\n"
      "        return t & \"\\n\" & a\n"
      "    end if\n"
      "end tell";
  return script;
}

// Keeps bridge_ from ever being null: a missing service becomes a bridge without a source, which
// reports itself unavailable. poll() and bridge() dereference it unchecked.
std::unique_ptr<NowPlayingService> orUnavailable(runtime::MainQueue& mainQueue,
                                                 std::unique_ptr<NowPlayingService> service) {
  if (service) return service;
  return std::make_unique<NowPlayingBridge>(mainQueue, nullptr);
}

}  // namespace

std::string MediaMonitor::musicScript() { return playerScript("Music"); }
std::string MediaMonitor::spotifyScript() { return playerScript("Spotify"); }

MediaMonitor::MediaMonitor(runtime::MainQueue& mainQueue, Platform platform)
    : mainQueue_(mainQueue),
      bridge_(orUnavailable(mainQueue, std::move(platform.nowPlaying))),
      scripts_(std::move(platform.scripts)),
      windowSystem_(std::move(platform.windowSystem)) {}

MediaMonitor::~MediaMonitor() { timer_.cancel(); }

void MediaMonitor::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<Liveness> alive = liveness_;
  // The callback holds a bare this, so it must check the liveness token before touching any
  // member.
  timer_ = mainQueue_.repeatEvery(runtime::fromSeconds(kPollIntervalSeconds), [this, alive] {
    if (alive.lock()) poll();
  });
  poll();
}

// Leaves inFlight_, current_ and the last key alone. After a restart the same song is not reported
// again, and the first poll is dropped if an old answer is still pending.
void MediaMonitor::stop() {
  started_ = false;
  timer_.cancel();
  timer_ = {};
}

void MediaMonitor::poll() {
  if (inFlight_) return;
  inFlight_ = true;
  if (bridge_->isAvailable()) {
    std::weak_ptr<Liveness> alive = liveness_;
    // Relies on the service calling back exactly once; without an answer inFlight_ would stay set
    // and block later polls.
    bridge_->fetch([this, alive](std::optional<NowPlayingService::Track> track) {
      if (alive.lock()) handleNowPlaying(track);
    });
  } else {
    fallbackAfterNowPlayingMiss();
  }
}

void MediaMonitor::handleNowPlaying(const std::optional<NowPlayingService::Track>& track) {
  // An answer with only an artist counts as a miss and goes on to the fallbacks.
  if (track && !track->title.empty()) {
    lastSource_ = kSourceNowPlaying;
    emit(track->title, track->artist);
    // Cleared after emit(), so a poll() called from inside onChange does nothing.
    inFlight_ = false;
    return;
  }
  fallbackAfterNowPlayingMiss();
}

void MediaMonitor::fallbackAfterNowPlayingMiss() {
  if (auto found = scriptNowPlaying()) {
    lastSource_ = kSourceScript;
    emit(found->first, found->second);
  } else if (auto fromWindow = windowTitleNowPlaying()) {
    lastSource_ = kSourceWindowTitle;
    emit(fromWindow->first, fromWindow->second);
  } else {
    lastSource_ = bridge_->isAvailable() ? kSourceNowPlayingNoTrack : kSourceUnavailable;
    // Two empty texts tell emit() that nothing is playing.
    emit("", "");
  }
  inFlight_ = false;
}

std::optional<MediaMonitor::TitleAndArtist> MediaMonitor::scriptNowPlaying() {
  if (!windowSystem_) return std::nullopt;
  const auto applications = windowSystem_->runningApplications();
  const auto find = [&applications](std::string_view identifier) {
    return std::find_if(applications.begin(), applications.end(),
                        [identifier](const WindowSystem::Application& a) { return a.identifier == identifier; });
  };
  // "title\nartist"; a result without a line feed is a title alone; further lines are ignored.
  const auto split = [](const std::string& result) -> TitleAndArtist {
    // "Song\nBand\nextra" becomes the pair "Song" and "Band".
    const auto lineFeed = result.find('\n');
    if (lineFeed == std::string::npos) return {result, ""};
    std::string artist = result.substr(lineFeed + 1);
    // Without a second line feed find() gives npos, which erase() would reject by throwing; capped
    // to the size, it erases nothing.
    artist.erase(std::min(artist.find('\n'), artist.size()));
    return {result.substr(0, lineFeed), std::move(artist)};
  };

  // Only players that are already running are addressed, so no query ever starts one.
  if (const auto music = find(kMusicIdentifier); music != applications.end() && music->isFinishedLaunching) {
    // An empty result falls through to Spotify instead of ending the search.
    if (auto result = runScript(musicScript()); result && !result->empty()) return split(*result);
  }
  if (find(kSpotifyIdentifier) != applications.end()) {
    if (auto result = runScript(spotifyScript()); result && !result->empty()) return split(*result);
  }
  return std::nullopt;
}

std::optional<std::string> MediaMonitor::runScript(const std::string& source) {
  if (!scripts_) return std::nullopt;
  auto result = scripts_->run(source);
  if (!result) return std::nullopt;
  return text::limitOutsideText(*result);
}

std::optional<MediaMonitor::TitleAndArtist> MediaMonitor::windowTitleNowPlaying() {
  if (!windowSystem_) return std::nullopt;
  const auto windows = windowSystem_->onScreenWindows();
  if (!windows) return std::nullopt;

  std::string chosen;
  for (const auto& window : *windows) {
    const std::string owner = text::lowercased(text::limitOutsideText(window.ownerName));
    const std::string title = text::limitOutsideText(window.title);
    // A window that reports no layer is kept; only a known layer other than 0 rules it out.
    if (window.layer && *window.layer != 0) continue;
    // Counting graphemes, not bytes, keeps a single Chinese character, three bytes in UTF-8, from
    // passing as a title of two.
    if (text::graphemeCount(title) < 2 || owner.empty()) continue;
    const bool isPlayer = std::any_of(kPlayerHints.begin(), kPlayerHints.end(),
                                      [&owner](std::string_view hint) { return text::contains(owner, hint); });
    if (!isPlayer) continue;
    // The last player window whose title looks like "song - artist" wins; without one, the
    // front-most player window.
    if (chosen.empty() || title.find(" - ") != std::string::npos) chosen = title;
  }
  if (chosen.empty()) return std::nullopt;
  return SongIdentityNormalizer::parseRawTitle(chosen);
}

void MediaMonitor::emit(const std::string& title, const std::string& artist) {
  // Whether the player is playing does not matter: a paused song stays the current song.
  if (!title.empty() || !artist.empty()) {
    SongIdentity identity{
        .title = SongIdentityNormalizer::cleanTitle(title),
        .artist = SongIdentityNormalizer::cleanArtist(artist),
        .sourceBundleID = windowSystem_ ? windowSystem_->frontmostApplicationID() : std::nullopt,
        .rawTitle = title,
    };
    // A song with unusable metadata leaves the previous one current, and nothing is reported.
    if (!identity.hasUsableMetadata()) return;
    std::string key = identity.id();
    if (key == lastEmittedKey_) return;
    lastEmittedKey_ = std::move(key);
    // The state is updated before the handler runs, so current() already gives the new song there.
    current_ = identity;
    if (onChange) onChange(std::move(identity));
    return;
  }
  // Repeated polls that find nothing report none only once.
  if (!current_) return;
  current_.reset();
  // Forgetting the key lets the same song be reported again when it returns: song, none, song
  // makes three reports.
  lastEmittedKey_.clear();
  if (onChange) onChange(std::nullopt);
}

}  // namespace kadenzo
