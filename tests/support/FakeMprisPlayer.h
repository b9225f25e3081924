#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sd_bus;

namespace kadenzo::testing {

// A media player on a (private) D-Bus bus that answers the MPRIS property reads with whatever the
// test chose, well-formed or not, or never answers at all. It serves on its own thread until it
// is destroyed.
class FakeMprisPlayer {
 public:
  // A property value: text ("s"), list of texts ("as"), integer ("x") or bytes ("ay").
  using Value = std::variant<std::string, std::vector<std::string>, std::int64_t, std::vector<std::uint8_t>>;

  struct Options {
    std::string name;  // the bus name is org.mpris.MediaPlayer2.<name>
    std::vector<std::pair<std::string, Value>> metadata;
    std::optional<Value> metadataInstead;  // Metadata answered with this value instead of a dictionary
    std::optional<Value> playbackStatus;   // none: reading it fails
    bool answers = true;                   // false: property reads are never answered
  };

  // None when the player cannot connect or take its name (`error` says why).
  static std::unique_ptr<FakeMprisPlayer> start(const std::string& busAddress, Options options,
                                                std::string* error = nullptr);
  ~FakeMprisPlayer();
  FakeMprisPlayer(const FakeMprisPlayer&) = delete;
  FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

  // Property reads received so far (answered or not).
  [[nodiscard]] int readsReceived() const { return reads_.load(); }
  // From now on the player is busy for `duration`, as one whose main loop is held up: it reads
  // nothing meanwhile, and what was asked is answered afterwards, late.
  void stall(std::chrono::milliseconds duration);

 private:
  explicit FakeMprisPlayer(Options options) : options_(std::move(options)) {}
  void serve();

  const Options options_;
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<int> reads_{0};
  std::atomic<std::chrono::steady_clock::time_point> busyUntil_{};
  std::thread thread_;

  friend struct FakeMprisPlayerHandler;
};

}  // namespace kadenzo::testing
