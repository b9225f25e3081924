#include "platform/linux/MprisBridge.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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
constexpr std::uint64_t kWaitSliceUsec = 10'000;
constexpr std::uint64_t kRequestBudgetUsec =
    static_cast<std::uint64_t>(std::chrono::microseconds(MprisBridge::kRequestBudget).count());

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

struct Metadata {
  std::string title;
  std::string artist;
};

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

// The players' bus names (none when the bus did not list its names).
std::vector<std::string> playerNames(sd_bus* bus) {
  Message reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
  if (!reply) return {};
  char** list = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &list) < 0) return {};
  std::vector<std::string> names = takeStrv(list);
  std::erase_if(names, [](const std::string& name) {
    return !name.starts_with(kPlayerPrefix) || name.size() == kPlayerPrefix.size();
  });
  return names;
}

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// One property read under way: its reply (none when it failed), whether it ran out of time.
struct PendingRead {
  Message reply;
  bool done = false;
  bool timedOut = false;
  int* open = nullptr;  // reads of the request still waiting
};

int onReadAnswered(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto* read = static_cast<PendingRead*>(userdata);
  if (read->done) return 0;
  read->done = true;
  --*read->open;
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(m);
    read->timedOut = error != nullptr && sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY);
    return 0;
  }
  read->reply = Message(sd_bus_message_ref(m));
  return 0;
}

// Sends a property read that answers into `read` within the request's budget; false when it
// could not be sent.
bool sendRead(sd_bus* bus, const std::string& player, const char* property, PendingRead& read, Slot& slot) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, player.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties",
                                     "Get") < 0) {
    return false;
  }
  Message request(raw);
  if (sd_bus_message_append(request.get(), "ss", kPlayerInterface, property) < 0) return false;
  if (sd_bus_message_set_auto_start(request.get(), 0) < 0) return false;
  sd_bus_slot* made = nullptr;
  if (sd_bus_call_async(bus, &made, request.get(), onReadAnswered, &read, kRequestBudgetUsec) < 0) return false;
  slot.reset(made);
  ++*read.open;
  return true;
}

}  // namespace

MprisBridge::MprisBridge(const runtime::Clock& clock) : roster_(clock) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    runtime::logInfo(kComponent, std::string("no D-Bus session bus (") + std::strerror(-r) +
                                     "); now-playing information from MPRIS players is unavailable");
    return;
  }
  bus_ = bus;
}

MprisBridge::~MprisBridge() {
  if (bus_) sd_bus_flush_close_unref(bus_);
}

void MprisBridge::requestNowPlaying(Reply reply) {
  if (!bus_) {
    reply(std::nullopt);
    return;
  }
  const std::vector<std::string> names = roster_.playersToAsk(playerNames(bus_));

  // Every player is asked at once, so a player that never answers costs the others nothing.
  struct Player {
    PendingRead metadata;
    PendingRead status;
    Slot metadataSlot;
    Slot statusSlot;
  };
  int open = 0;
  std::vector<Player> players(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Player& player = players[i];
    player.metadata.open = &open;
    player.status.open = &open;
    if (sendRead(bus_, names[i], "Metadata", player.metadata, player.metadataSlot)) {
      sendRead(bus_, names[i], "PlaybackStatus", player.status, player.statusSlot);
    }
  }
  // Every read ends within the budget: answered, failed, or timed out by the bus library, which
  // notices a time-out only when it processes the bus (so each wait here is a short slice).
  while (open > 0) {
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) break;  // the bus went away
    if (processed > 0) continue;
    const int waited = sd_bus_wait(bus_, kWaitSliceUsec);
    if (waited < 0 && waited != -EINTR) break;
  }

  std::vector<PlayerRoster::Answer> answers;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Player& player = players[i];
    // Not asked, or the bus went away before the read ended: nothing was heard either way.
    if (!player.metadata.done) continue;
    PlayerRoster::Answer& answer = answers.emplace_back();
    answer.player = names[i];
    answer.inTime = !player.metadata.timedOut && !player.status.timedOut;
    if (!answer.inTime || !player.metadata.reply) continue;
    Metadata metadata = readMetadata(player.metadata.reply.get());
    const auto status = player.status.reply ? readPlaybackStatus(player.status.reply.get()) : std::nullopt;
    answer.track = NowPlayingService::Track{std::move(metadata.title), std::move(metadata.artist),
                                            !status || *status == "Playing"};
  }
  // Reads still open (the bus went away) are dropped with their slots before `players` goes.
  players.clear();
  // Drop what arrived besides our replies (the bus's own signals, answers that came too late), so
  // nothing piles up.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }

  std::vector<std::optional<NowPlayingService::Track>> tracks = roster_.settle(answers);
  const auto picked = PlayerRoster::pick(tracks);
  reply(picked ? std::move(tracks[*picked]) : std::nullopt);
}

}  // namespace kadenzo
