#pragma once

#include <chrono>
#include <cstddef>

#include "media/NowPlayingSource.h"

struct sd_bus;

namespace kadenzo {

// The now-playing source over MPRIS on the D-Bus session bus: it lists the bus names
// org.mpris.MediaPlayer2.*, reads each player's Metadata (xesam:title; xesam:artist, a list
// joined with ", ") and PlaybackStatus, and answers with the first playing player that reports a
// title, else the first player (in any state) that reports a title, else the first playing player
// that reports only an artist, else nothing.
//
// Each call to the bus has its own time-out and at most kMaxPlayers players are asked, so one
// request blocks its caller for a bounded time even when players never answer. Players are asked
// in the order of their bus names; a player that is not running is never started by a request.
// Values of an unexpected type count as missing; a missing PlaybackStatus counts as playing.
// When the bus goes away the source stays "available" (that is decided once) but answers none.
//
// Threads: see NowPlayingSource; the bus connection is used by one thread at a time.
class MprisBridge final : public NowPlayingSource {
 public:
  static constexpr std::chrono::milliseconds kCallTimeout{200};
  static constexpr std::size_t kMaxPlayers = 8;

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Without
  // one the source is unavailable (logged once).
  MprisBridge();
  ~MprisBridge() override;
  MprisBridge(const MprisBridge&) = delete;
  MprisBridge& operator=(const MprisBridge&) = delete;

  [[nodiscard]] bool isAvailable() const override { return bus_ != nullptr; }
  // Blocks until every asked player has answered or timed out, then calls `reply` once.
  void requestNowPlaying(Reply reply) override;

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace kadenzo
