#include "support/FakeMprisPlayer.h"

#include <systemd/sd-bus.h>

#include <string_view>

#include "support/BusPeer.h"

namespace kadenzo::testing {

namespace {

const char* signatureOf(const FakeMprisPlayer::Value& value) {
  switch (value.index()) {
    case 0: return "s";
    case 1: return "as";
    case 2: return "x";
    default: return "ay";
  }
}

int appendVariant(sd_bus_message* m, const FakeMprisPlayer::Value& value) {
  const char* signature = signatureOf(value);
  int r = sd_bus_message_open_container(m, 'v', signature);
  if (r < 0) return r;
  if (const auto* text = std::get_if<std::string>(&value)) {
    r = sd_bus_message_append_basic(m, 's', text->c_str());
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    std::vector<char*> strv;
    for (const auto& s : *list) strv.push_back(const_cast<char*>(s.c_str()));
    strv.push_back(nullptr);
    r = sd_bus_message_append_strv(m, strv.data());
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    r = sd_bus_message_append_basic(m, 'x', number);
  } else {
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

}  // namespace

struct FakeMprisPlayerHandler {
  static int handle(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* player = static_cast<FakeMprisPlayer*>(userdata);
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) return 0;
    ++player->reads_;
    if (!player->options_.answers) return 1;
    const char* interface = nullptr;
    const char* property = nullptr;
    if (sd_bus_message_read(m, "ss", &interface, &property) < 0) return -EINVAL;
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
      r = sd_bus_message_open_container(reply, 'v', "a{sv}");
      if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
      for (const auto& [key, value] : options.metadata) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append_basic(reply, 's', key.c_str());
        if (r >= 0) r = appendVariant(reply, value);
        if (r >= 0) r = sd_bus_message_close_container(reply);
      }
      if (r >= 0) r = sd_bus_message_close_container(reply);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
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
  if (!player->bus_) return nullptr;
  player->thread_ = std::thread([p = player.get()] { p->serve(); });
  return player;
}

void FakeMprisPlayer::stall(std::chrono::milliseconds duration) {
  busyUntil_.store(std::chrono::steady_clock::now() + duration);
}

void FakeMprisPlayer::serve() {
  while (!stopping_.load()) {
    if (std::chrono::steady_clock::now() < busyUntil_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;  // the bus went away
    if (r > 0) continue;
    sd_bus_wait(bus_, 20'000);
  }
}

FakeMprisPlayer::~FakeMprisPlayer() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  if (bus_) sd_bus_flush_close_unref(bus_);
}

}  // namespace kadenzo::testing
