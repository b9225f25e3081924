#include "platform/linux/MprisBridge.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/Log.h"

namespace kadenzo {

namespace {

constexpr std::string_view kComponent = "media";
constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr std::uint64_t kCallTimeoutUsec =
    static_cast<std::uint64_t>(std::chrono::microseconds(MprisBridge::kCallTimeout).count());

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

struct StrvFree {
  void operator()(char** list) const {
    if (!list) return;
    for (char** p = list; *p; ++p) std::free(*p);
    std::free(list);
  }
};

std::vector<std::string> takeStrv(char** list) {
  std::unique_ptr<char*, StrvFree> owner(list);
  std::vector<std::string> out;
  for (char** p = list; p && *p; ++p) out.emplace_back(*p);
  return out;
}

// Calls a method without arguments with our own time-out. Auto-start is off: a name that went away
// in the meantime must not make the bus start a program.
Message call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0) return nullptr;
  Message request(raw);
  if (sd_bus_message_set_auto_start(request.get(), 0) < 0) return nullptr;
  BusError error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call(bus, request.get(), kCallTimeoutUsec, error.get(), &reply) < 0) return nullptr;
  return Message(reply);
}

std::optional<std::string> readString(sd_bus_message* m) {
  const char* value = nullptr;
  if (sd_bus_message_read(m, "s", &value) < 0 || !value) return std::nullopt;
  return std::string(value);
}

std::string joinArtists(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

// Named (not anonymous): MprisBridge's own types hold these.
namespace mpris {

struct Metadata {
  std::string title;
  std::string artist;
};

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

}  // namespace mpris

namespace {

using mpris::Metadata;

// Reads xesam:title and xesam:artist from a Get reply of Metadata (a variant holding a{sv}).
// Anything of another type counts as missing; a reply that cannot be read counts as empty.
Metadata readMetadata(sd_bus_message* m) {
  Metadata found;
  if (sd_bus_message_enter_container(m, 'v', "a{sv}") <= 0) return {};
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return {};
  for (;;) {
    const int entered = sd_bus_message_enter_container(m, 'e', "sv");
    if (entered == 0) break;
    if (entered < 0) return {};
    const auto key = readString(m);
    char type = 0;
    const char* contents = nullptr;
    if (!key || sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return {};
    const std::string_view signature(contents);
    if (*key == "xesam:title" && signature == "s") {
      if (sd_bus_message_enter_container(m, 'v', "s") <= 0) return {};
      auto title = readString(m);
      if (!title || sd_bus_message_exit_container(m) < 0) return {};
      found.title = std::move(*title);
    } else if (*key == "xesam:artist" && (signature == "as" || signature == "s")) {
      if (sd_bus_message_enter_container(m, 'v', contents) <= 0) return {};
      if (signature == "as") {
        char** list = nullptr;
        if (sd_bus_message_read_strv(m, &list) < 0) return {};
        found.artist = joinArtists(takeStrv(list));
      } else {
        auto artist = readString(m);
        if (!artist) return {};
        found.artist = std::move(*artist);
      }
      if (sd_bus_message_exit_container(m) < 0) return {};
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return {};
    }
    if (sd_bus_message_exit_container(m) < 0) return {};
  }
  return found;
}

// "Playing", "Paused", "Stopped", or none when missing or not a text.
std::optional<std::string> readPlaybackStatus(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, 'v', "s") <= 0) return std::nullopt;
  return readString(m);
}

// The players' bus names; none when the bus did not list its names.
std::optional<std::vector<std::string>> playerNames(sd_bus* bus) {
  Message reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
  if (!reply) return std::nullopt;
  char** list = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &list) < 0) return std::nullopt;
  std::vector<std::string> names = takeStrv(list);
  std::erase_if(names, [](const std::string& name) {
    return !name.starts_with(kPlayerPrefix) || name.size() == kPlayerPrefix.size();
  });
  return names;
}

// Arms the timer to expire once, `after` from now.
void arm(int timerFd, std::chrono::microseconds after) {
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000);
  spec.it_value.tv_nsec = static_cast<long>((after.count() % 1'000'000) * 1000);
  timerfd_settime(timerFd, 0, &spec, nullptr);
}

bool expired(int timerFd) {
  pollfd fd{timerFd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

// Waits until the bus has something to process or the timer expires; false when the timer
// expired or the bus cannot be waited on.
bool waitForBus(sd_bus* bus, int timerFd) {
  const int events = sd_bus_get_events(bus);
  const int busFd = sd_bus_get_fd(bus);
  if (events < 0 || busFd < 0) return false;
  std::array<pollfd, 2> fds{pollfd{busFd, static_cast<short>(events), 0}, pollfd{timerFd, POLLIN, 0}};
  for (;;) {
    const int r = poll(fds.data(), fds.size(), -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    return (fds[1].revents & POLLIN) == 0;
  }
}

}  // namespace

// What is read of one player on the bus.
struct MprisBridge::Player {
  using Metadata = mpris::Metadata;
  using Slot = mpris::Slot;

  MprisBridge* bridge = nullptr;
  std::string name;
  std::string owner;          // its unique name on the bus; empty: not known yet
  Slot call;                  // the one read in flight; null: none
  bool readingMetadata = false;
  std::uint64_t sentIn = 0;   // the request that sent the read in flight
  bool metadataWanted = true; // read the Metadata at the next read
  bool metadataKnown = false;
  bool statusKnown = false;
  std::optional<std::string> status;  // none: missing or not a text
  Metadata metadata;
};

struct MprisBridge::Handlers {
  // A match the bus refused costs only its signals (the bus library's default would close the
  // connection).
  static int onMatchInstalled(sd_bus_message* /*m*/, void* /*userdata*/, sd_bus_error* /*error*/) { return 0; }

  static int onRead(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* player = static_cast<Player*>(userdata);
    player->bridge->readEnded(*player, m);
    return 0;
  }

  // A player announced a change: its Metadata is read again at its next read. Players whose
  // unique name is not known yet are all marked (a read of theirs is under way anyway).
  static int onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* bridge = static_cast<MprisBridge*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    for (auto& [name, player] : bridge->players_) {
      if (player->owner.empty() || (sender && player->owner == sender)) player->metadataWanted = true;
    }
    return 0;
  }

  static int onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* bridge = static_cast<MprisBridge*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !name || !oldOwner || !newOwner) return 0;
    const std::string player(name);
    if (!player.starts_with(kPlayerPrefix) || player.size() == kPlayerPrefix.size()) return 0;
    if (*oldOwner != '\0') bridge->forgetPlayer(player);
    if (*newOwner != '\0') bridge->addPlayer(player, newOwner);
    return 0;
  }
};

MprisBridge::MprisBridge(const runtime::Clock& clock) : roster_(clock) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    runtime::logInfo(kComponent, std::string("no D-Bus session bus (") + std::strerror(-r) +
                                     "); now-playing information from MPRIS players is unavailable");
    return;
  }
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timerFd_ < 0) {
    runtime::logInfo(kComponent, std::string("no timer for the bus (") + std::strerror(errno) +
                                     "); now-playing information from MPRIS players is unavailable");
    sd_bus_flush_close_unref(bus);
    return;
  }
  bus_ = bus;
  // Installed without waiting for the bus (this may run on the main thread); without them the
  // picture is still kept by reading every player in every request.
  sd_bus_add_match_async(bus_, &ownerMatch_,
                         "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0namespace='org.mpris.MediaPlayer2'",
                         &Handlers::onNameOwnerChanged, &Handlers::onMatchInstalled, this);
  sd_bus_add_match_async(bus_, &changeMatch_,
                         "type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
                         "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'",
                         &Handlers::onPropertiesChanged, &Handlers::onMatchInstalled, this);
}

MprisBridge::~MprisBridge() {
  players_.clear();  // their calls' slots go before the bus
  sd_bus_slot_unref(ownerMatch_);
  sd_bus_slot_unref(changeMatch_);
  if (timerFd_ >= 0) close(timerFd_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

void MprisBridge::addPlayer(const std::string& name, const std::string& owner) {
  auto& entry = players_[name];
  if (!entry) {
    entry = std::make_unique<Player>();
    entry->bridge = this;
    entry->name = name;
  }
  if (!owner.empty()) entry->owner = owner;
  if (!entry->call) sendRead(*entry, false);
}

void MprisBridge::forgetPlayer(const std::string& name) {
  const auto known = players_.find(name);
  if (known == players_.end()) return;
  // Dropping the slot stops waiting for the call; a player that is gone never answers it.
  if (known->second->call && known->second->sentIn == request_) --open_;
  players_.erase(known);
  roster_.forget(name);
}

// Reads PlaybackStatus or Metadata. No time-out of our own: the call stays the player's one call
// in flight until it answers or leaves the bus, which ends the call too.
void MprisBridge::sendRead(Player& player, bool metadata) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, player.name.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties",
                                     "Get") < 0) {
    return;
  }
  Message request(raw);
  if (sd_bus_message_append(request.get(), "ss", kPlayerInterface, metadata ? "Metadata" : "PlaybackStatus") < 0) return;
  if (sd_bus_message_set_auto_start(request.get(), 0) < 0) return;
  sd_bus_slot* made = nullptr;
  if (sd_bus_call_async(bus_, &made, request.get(), &Handlers::onRead, &player, UINT64_MAX) < 0) return;
  player.call.reset(made);
  player.readingMetadata = metadata;
  if (metadata) player.metadataWanted = false;
  if (player.sentIn != request_) {
    player.sentIn = request_;
    ++open_;
  }
  roster_.asked(player.name);
}

void MprisBridge::readEnded(Player& player, sd_bus_message* reply) {
  // The bus library holds the slot while this runs.
  player.call.reset();
  const bool failed = sd_bus_message_is_method_error(reply, nullptr) > 0;
  if (!failed) {
    if (const char* sender = sd_bus_message_get_sender(reply)) player.owner = sender;
  }
  bool next = false;
  if (player.readingMetadata) {
    player.metadata = failed ? Metadata{} : readMetadata(reply);
    player.metadataKnown = true;
  } else {
    auto status = failed ? std::nullopt : readPlaybackStatus(reply);
    const bool changed = !player.statusKnown || status != player.status;
    player.status = std::move(status);
    player.statusKnown = true;
    const bool playing = !player.status || *player.status == "Playing";
    if (playing || changed || !player.metadataKnown) player.metadataWanted = true;
    if (player.metadataWanted && (playing || idleMetadataReads_ > 0)) {
      if (!playing) --idleMetadataReads_;
      next = true;
    }
  }
  report(player);
  const std::uint64_t sentIn = player.sentIn;
  if (next) sendRead(player, true);
  if (!player.call && sentIn == request_) --open_;
}

void MprisBridge::report(const Player& player) {
  roster_.heard(player.name, NowPlayingService::Track{player.metadata.title, player.metadata.artist,
                                                      !player.status || *player.status == "Playing"});
}

void MprisBridge::requestNowPlaying(Reply reply) {
  if (!bus_) {
    reply(std::nullopt);
    return;
  }
  ++request_;
  open_ = 0;
  idleMetadataReads_ = kIdleMetadataReadsPerRequest;
  arm(timerFd_, kRequestBudget);

  // What arrived since the last request first: late answers, announcements, players that came or went.
  bool busGone = false;
  while (!expired(timerFd_)) {
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) busGone = true;
    if (processed <= 0) break;
  }
  // A list that did not come in time (the bus busy with a flood of signals) leaves the players
  // as they are: their coming and going is also announced. A bus that went away has none.
  std::optional<std::vector<std::string>> names = busGone ? std::nullopt : playerNames(bus_);
  if (!names && (busGone || sd_bus_is_open(bus_) <= 0)) names.emplace();
  if (names) {
    const std::set<std::string> present(names->begin(), names->end());
    std::vector<std::string> gone;
    for (const auto& [name, player] : players_) {
      if (!present.contains(name)) gone.push_back(name);
    }
    for (const std::string& name : gone) forgetPlayer(name);
  } else {
    names.emplace();
    for (const auto& [name, player] : players_) names->push_back(name);
  }
  // Every player without a read in flight is asked, all at once, so a player that never answers
  // costs the others nothing.
  for (const std::string& name : *names) addPlayer(name, {});

  while (!busGone && open_ > 0) {
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) break;  // the bus went away
    if (processed > 0) {
      if (expired(timerFd_)) break;
      continue;
    }
    if (!waitForBus(bus_, timerFd_)) break;
  }
  reply(roster_.pick());
}

}  // namespace kadenzo
