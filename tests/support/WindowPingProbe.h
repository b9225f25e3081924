#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kadenzo::testing {

// Measures how long an X11 application's main thread takes to answer, from outside the
// application: it sends the window _NET_WM_PING messages one after the other (the next as soon as
// the last is answered) and times each answer. A Qt application answers pings on its GUI thread,
// so the longest round trip bounds the longest stall of that thread while the probe ran (from
// above: a round trip also holds the X server's own time, a few tens of microseconds).
//
// Threads: start() and stop() on one thread; the pings run on a thread of the probe's own.
class WindowPingProbe {
 public:
  using Clock = std::chrono::steady_clock;

  struct Trip {
    Clock::time_point sent;
    std::chrono::microseconds roundTrip{0};
    // False for the ping still waiting when the probe stopped (it counts with the time it waited).
    bool answered = true;
  };

  struct Result {
    std::vector<Trip> trips;

    [[nodiscard]] int answered() const;
    // The longest round trip of the pings sent within [from, to] (all of them by default).
    [[nodiscard]] std::chrono::microseconds longest(Clock::time_point from = Clock::time_point::min(),
                                                    Clock::time_point to = Clock::time_point::max()) const;
    [[nodiscard]] std::chrono::microseconds median() const;
  };

  // Connects to `display` and starts pinging `window`; none when the display cannot be reached
  // (`error` says why).
  static std::unique_ptr<WindowPingProbe> start(const std::string& display, std::uint32_t window,
                                                std::string* error = nullptr);
  ~WindowPingProbe();
  WindowPingProbe(const WindowPingProbe&) = delete;
  WindowPingProbe& operator=(const WindowPingProbe&) = delete;

  // Ends the pings and returns what was measured. Idempotent.
  Result stop();

 private:
  WindowPingProbe() = default;
  struct X;
  void run();

  std::unique_ptr<X> x_;
  std::uint32_t window_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;  // guards result_
  Result result_;
  bool stopped_ = false;
};

}  // namespace kadenzo::testing
