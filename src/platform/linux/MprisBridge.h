#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "media/NowPlayingSource.h"
#include "runtime/Clock.h"

struct sd_bus;

namespace kadenzo {

// The now-playing source over MPRIS on the D-Bus session bus: it lists the bus names
// org.mpris.MediaPlayer2.*, reads each player's Metadata (xesam:title; xesam:artist, a list
// joined with ", ") and PlaybackStatus, and answers with the first playing player that reports a
// title, else the first player (in any state) that reports a title, else the first playing player
// that reports only an artist, else nothing.
//
// The players (at most kMaxPlayers, in the order of their bus names) are asked all at once, and
// every read has to answer within kRequestBudget, so one request blocks its caller for a bounded
// time and a player that never answers does not hide the others. A player that did not answer in
// time is left out of the requests of the next kRestAfterTimeout (on the injected clock's monotonic
// time). A player that is not running is never started by a request.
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
  static constexpr std::chrono::seconds kRestAfterTimeout{30};
  static constexpr std::size_t kMaxPlayers = 8;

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
  const runtime::Clock& clock_;
  sd_bus* bus_ = nullptr;
  // Players that did not answer in time, and until when they are left out.
  std::map<std::string, runtime::MonotonicTime> resting_;
};

}  // namespace kadenzo
