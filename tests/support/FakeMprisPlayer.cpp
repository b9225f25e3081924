/*
 * Serves MPRIS property reads over sd-bus from one background thread. start() connects and takes
 * the name before that thread exists; from then on only the thread uses the bus, until the
 * destructor has joined it. The test changes the options under a mutex and steers the loop through
 * atomics, so a setter never sends a signal itself but raises a count that the loop works off.
 * Each turn of serve() first honours a busy period, then sends due signals, then processes one bus
 * message, and waits briefly when there was none.
 */
#include "support/FakeMprisPlayer.h"

#include <systemd/sd-bus.h>

#include <string_view>
#include <thread>

#include "support/BusPeer.h"

namespace kadenzo::testing {

namespace {

const char* signatureOf(const FakeMprisPlayer::Value& value) {
  // The cases follow the order of the alternatives in Value: index 2 is the integer, so "x".
  // Reordering the variant means changing these too.
  switch (value.index()) {
    case 0: return "s";
    case 1: return "as";
    case 2: return "x";
    default: return "ay";
  }
}

int appendVariant(sd_bus_message* m, const FakeMprisPlayer::Value& value) {
  const char* signature = signatureOf(value);
  // The signature declared here must match what is appended below, or sd-bus refuses the append.
  int r = sd_bus_message_open_container(m, 'v', signature);
  if (r < 0) return r;
  if (const auto* text = std::get_if<std::string>(&value)) {
    r = sd_bus_message_append_basic(m, 's', text->c_str());
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    // sd-bus wants a null-terminated array of char pointers. The strings stay owned by the value,
    // and are copied into the message.
    std::vector<char*> strv;
    for (const auto& s : *list) strv.push_back(const_cast<char*>(s.c_str()));
    strv.push_back(nullptr);
    r = sd_bus_message_append_strv(m, strv.data());
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    // Fixed-size types are passed by pointer to the value, whereas a string is passed as its own
    // char pointer.
    r = sd_bus_message_append_basic(m, 'x', number);
  } else {
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// Builds a variant holding a dictionary, with one entry per pair in the given order, so repeated
// keys go out repeated. The first error stays in r and skips all later steps. Empty metadata still
// gives a valid, empty dictionary.
int appendMetadata(sd_bus_message* m, const std::vector<std::pair<std::string, FakeMprisPlayer::Value>>& metadata) {
  int r = sd_bus_message_open_container(m, 'v', "a{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [key, value] : metadata) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key.c_str());
    if (r >= 0) r = appendVariant(m, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

struct FakeMprisPlayerHandler {
  static int handle(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* player = static_cast<FakeMprisPlayer*>(userdata);
    // Returning 0 tells sd-bus that the message was not handled here, so it goes on to other
    // handlers.
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) return 0;
    ++player->reads_;
    std::unique_lock lock(player->optionsMutex_);
    // Claiming the call without replying keeps sd-bus from sending an error of its own, so the
    // caller is left to its timeout.
    if (!player->options_.answers) return 1;
    // Released during the delay, so that the test can still change the options; the reply then
    // uses the values valid after it.
    lock.unlock();
    const auto delay = player->replyDelay_.load();
    // Sleeps on the serving thread, so delays add up: with 200 ms, three reads waiting together
    // are answered after about 200, 400 and 600 ms.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    ++player->answered_;
    const char* interface = nullptr;
    const char* property = nullptr;
    if (sd_bus_message_read(m, "ss", &interface, &property) < 0) return -EINVAL;
    // The reply is made under the lock rather than from a copy: Metadata may be large.
    lock.lock();
    const auto& options = player->options_;
    const std::string_view name(property);
    if (std::string_view(interface) != "org.mpris.MediaPlayer2.Player" ||
        (name == "PlaybackStatus" && !options.playbackStatus) || (name != "PlaybackStatus" && name != "Metadata")) {
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownProperty", "no property %s", property);
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    if (name == "PlaybackStatus") {
      r = appendVariant(reply, *options.playbackStatus);
    } else if (options.metadataInstead) {
      r = appendVariant(reply, *options.metadataInstead);
    } else {
      r = appendMetadata(reply, options.metadata);
    }
    lock.unlock();
    // With no bus given, sd-bus sends on the one the reply belongs to. The unref below drops only
    // our own reference.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
};

std::unique_ptr<FakeMprisPlayer> FakeMprisPlayer::start(const std::string& busAddress, Options options,
                                                        std::string* error) {
  std::unique_ptr<FakeMprisPlayer> player(new FakeMprisPlayer(std::move(options)));
  player->bus_ = connectBusPeer(busAddress, "/org/mpris/MediaPlayer2", false, &FakeMprisPlayerHandler::handle,
                               player.get(), "org.mpris.MediaPlayer2." + player->options_.name, error);
  // The destructor copes with this half-made player: it skips a thread that never started and a
  // null bus.
  if (!player->bus_) return nullptr;
  player->thread_ = std::thread([p = player.get()] { p->serve(); });
  return player;
}

void FakeMprisPlayer::stall(std::chrono::milliseconds duration) {
  // Replaces an earlier deadline instead of adding to it: 100 ms followed at once by 50 ms ends
  // after about 50 ms.
  busyUntil_.store(std::chrono::steady_clock::now() + duration);
}

void FakeMprisPlayer::thaw() {
  const int before = idleTurns_.load();
  busyUntil_.store({});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The count rises only when sd_bus_process finds nothing to do, so a new idle turn means the
  // waiting messages were processed.
  while (idleTurns_.load() == before && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakeMprisPlayer::setPlaybackStatus(Value status, bool signal) {
  {
    std::lock_guard lock(optionsMutex_);
    options_.playbackStatus = std::move(status);
  }
  // Raised after the options are stored, so the signal carries the new value or a later one.
  if (signal) ++announcements_;
}

void FakeMprisPlayer::setMetadata(std::vector<std::pair<std::string, Value>> metadata, bool signal) {
  {
    std::lock_guard lock(optionsMutex_);
    options_.metadata = std::move(metadata);
  }
  if (signal) ++announcements_;
}

// PropertiesChanged of the player interface with the current Metadata and PlaybackStatus.
void FakeMprisPlayer::announce() {
  std::lock_guard lock(optionsMutex_);
  const Options& options = options_;
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(bus_, &m, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                    "PropertiesChanged");
  if (r < 0) return;
  r = sd_bus_message_append(m, "s", "org.mpris.MediaPlayer2.Player");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', "Metadata");
  if (r >= 0) r = appendMetadata(m, options.metadata);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0 && options.playbackStatus) {
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', "PlaybackStatus");
    if (r >= 0) r = appendVariant(m, *options.playbackStatus);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  // PropertiesChanged ends with the list of invalidated properties, empty here.
  if (r >= 0) r = sd_bus_message_append(m, "as", 0);
  if (r >= 0 && sd_bus_send(bus_, m, nullptr) >= 0) ++signals_;
  sd_bus_message_unref(m);
}

void FakeMprisPlayer::serve() {
  while (!stopping_.load()) {
    // Sleeps in short steps, so that even a frozen player notices thaw() or its destruction within
    // about 5 ms.
    if (std::chrono::steady_clock::now() < busyUntil_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    while (announcements_.load() > 0) {
      --announcements_;
      announce();
    }
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;  // the bus went away
    if (r > 0) continue;
    ++idleTurns_;
    // The timeout is in microseconds: after at most 20 ms the loop looks again for a stop, a busy
    // period or a signal to send.
    sd_bus_wait(bus_, 20'000);
  }
}

FakeMprisPlayer::~FakeMprisPlayer() {
  stopping_.store(true);
  // Joined first, because the serving thread uses the bus until it ends.
  if (thread_.joinable()) thread_.join();
  if (bus_) sd_bus_flush_close_unref(bus_);
}

}  // namespace kadenzo::testing
