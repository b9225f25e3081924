#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/NowPlayingSource.h"
#include "media/PlayerRoster.h"
#include "runtime/Clock.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace kadenzo {

// The now-playing source over MPRIS on the D-Bus session bus. It keeps a picture of every player
// on the bus (the names org.mpris.MediaPlayer2.*): its PlaybackStatus and the xesam:title and
// xesam:artist (a list joined with ", ") of its Metadata, as the player said them last. A request
// answers from that picture with PlayerRoster's pick: a playing player with a title (the one that
// started playing last), else the first player with a title, else the first playing player with
// only an artist, else nothing.
//
// Every player is read in every request, unless a read of it is still under way: a player has at
// most one call in flight, and that call is never given up on our side, so a player that stopped
// reading the bus costs the bus one held call, and the moment it answers its answer counts. Every
// answer updates the picture when it arrives, also after the request that asked has answered (it
// is taken up by the next request). A read asks the PlaybackStatus, then the Metadata only where
// it is used or may have changed: for a new player, a playing one, one whose status changed, and
// one that announced a change (PropertiesChanged); a player that is not playing has its Metadata
// read in at most kIdleMetadataReadsPerRequest requests' worth at a time, so other players' large
// Metadata never holds up the playing one. Players that leave the bus or whose name goes to
// another program (NameOwnerChanged) are forgotten. A request waits at most kRequestBudget for
// the reads it sent, then answers. A player that is not running is never started by a request.
// Values of an unexpected type count as missing; a missing PlaybackStatus counts as playing.
// When the bus goes away the source stays "available" (that is decided once) but answers none.
//
// Threads: see NowPlayingSource; the bus connection is used only inside requests, which come one
// at a time from the bridge's queue.
class MprisBridge final : public NowPlayingSource {
 public:
  // For the bus's own list of names.
  static constexpr std::chrono::milliseconds kCallTimeout{200};
  // How long a request waits for the players' answers; well inside the bridge's 0.6 s.
  static constexpr std::chrono::milliseconds kRequestBudget{400};
  // Metadata reads of players that are not playing that one request starts.
  static constexpr std::size_t kIdleMetadataReadsPerRequest = 8;

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Without
  // one the source is unavailable (logged once). `clock` must outlive the source.
  explicit MprisBridge(const runtime::Clock& clock);
  ~MprisBridge() override;
  MprisBridge(const MprisBridge&) = delete;
  MprisBridge& operator=(const MprisBridge&) = delete;

  [[nodiscard]] bool isAvailable() const override { return bus_ != nullptr; }
  // Blocks until the reads this request sent have ended or its budget is spent, then calls
  // `reply` once.
  void requestNowPlaying(Reply reply) override;

 private:
  struct Player;
  struct Handlers;

  void addPlayer(const std::string& name, const std::string& owner);
  void forgetPlayer(const std::string& name);
  void sendRead(Player& player, bool metadata);
  void readEnded(Player& player, sd_bus_message* reply);
  void report(const Player& player);

  sd_bus* bus_ = nullptr;
  int timerFd_ = -1;  // the request's budget, as a kernel timer
  sd_bus_slot* ownerMatch_ = nullptr;
  sd_bus_slot* changeMatch_ = nullptr;
  PlayerRoster roster_;
  std::map<std::string, std::unique_ptr<Player>> players_;  // the players on the bus, by name
  // Of the request under way.
  std::uint64_t request_ = 0;
  int open_ = 0;  // reads it sent that have not ended
  std::size_t idleMetadataReads_ = 0;  // left for it
};

}  // namespace kadenzo
