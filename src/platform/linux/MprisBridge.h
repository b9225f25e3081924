#pragma once

#include <chrono>

#include "media/NowPlayingSource.h"
#include "media/PlayerRoster.h"
#include "runtime/Clock.h"

struct sd_bus;

namespace kadenzo {

// The now-playing source over MPRIS on the D-Bus session bus: it lists the bus names
// org.mpris.MediaPlayer2.*, reads each player's Metadata (xesam:title; xesam:artist, a list
// joined with ", ") and PlaybackStatus, and answers with the first playing player that reports a
// title, else the first player (in any state) that reports a title, else the first playing player
// that reports only an artist, else nothing (PlayerRoster::pick).
//
// "First" is in the order of the bus names. Every player on the bus (save those the PlayerRoster
// rests) is asked in every request, all at once, and every read has to answer within
// kRequestBudget, so one request blocks its caller for a bounded time however many players there
// are, and a player that never answers does not hide the others. A player that does not answer in
// time stands for the track it reported last; the one that holds the song answered with keeps it
// while it is on the bus, and any other rests only after missing several requests in a row (the
// roster's rules, on the injected clock's monotonic time). A player that is not running is never
// started by a request.
// Values of an unexpected type count as missing; a missing PlaybackStatus counts as playing.
// When the bus goes away the source stays "available" (that is decided once) but answers none.
//
// Threads: see NowPlayingSource; the bus connection is used by one thread at a time.
class MprisBridge final : public NowPlayingSource {
 public:
  // For the bus's own list of names.
  static constexpr std::chrono::milliseconds kCallTimeout{200};
  // For all players of one request together; well inside the bridge's 0.6 s.
  static constexpr std::chrono::milliseconds kRequestBudget{400};

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Without
  // one the source is unavailable (logged once). `clock` must outlive the source.
  explicit MprisBridge(const runtime::Clock& clock);
  ~MprisBridge() override;
  MprisBridge(const MprisBridge&) = delete;
  MprisBridge& operator=(const MprisBridge&) = delete;

  [[nodiscard]] bool isAvailable() const override { return bus_ != nullptr; }
  // Blocks until every asked player has answered or timed out, then calls `reply` once.
  void requestNowPlaying(Reply reply) override;

 private:
  sd_bus* bus_ = nullptr;
  PlayerRoster roster_;
};

}  // namespace kadenzo
