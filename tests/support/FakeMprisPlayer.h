#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // Property reads answered so far (with a value or an error).
  [[nodiscard]] int readsAnswered() const { return answered_.load(); }
  // From now on the player is busy for `duration`, as one whose main loop is held up: it reads
  // nothing meanwhile, and what was asked is answered afterwards, late.
  void stall(std::chrono::milliseconds duration);
  // Busy until thaw(), as a process that was stopped (SIGSTOP): reads wait on the bus meanwhile.
  void freeze() { busyUntil_.store(std::chrono::steady_clock::time_point::max()); }
  // Returns once the player has taken up what waited for it (bounded: 5 s).
  void thaw();
  // Every read from now on is answered `delay` after it is taken up, one after the other.
  void setReplyDelay(std::chrono::milliseconds delay) { replyDelay_.store(delay); }
  // What the next reads answer. With `signal`, the player also announces the change
  // (PropertiesChanged), as players do.
  void setPlaybackStatus(Value status, bool signal = false);
  void setMetadata(std::vector<std::pair<std::string, Value>> metadata, bool signal = false);
  // PropertiesChanged signals sent so far.
  [[nodiscard]] int signalsSent() const { return signals_.load(); }

 private:
  explicit FakeMprisPlayer(Options options) : options_(std::move(options)) {}
  void serve();
  void announce();

  std::mutex optionsMutex_;  // guards options_ (the serving thread reads it, the test writes it)
  Options options_;
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<int> reads_{0};
  std::atomic<int> answered_{0};
  std::atomic<int> signals_{0};
  std::atomic<int> idleTurns_{0};  // turns of the serving loop that found nothing to do
  std::atomic<int> announcements_{0};  // PropertiesChanged signals asked for and not yet sent
  std::atomic<std::chrono::milliseconds> replyDelay_{std::chrono::milliseconds(0)};
  std::atomic<std::chrono::steady_clock::time_point> busyUntil_{};
  std::thread thread_;

  friend struct FakeMprisPlayerHandler;
};

}  // namespace kadenzo::testing
