#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/Clock.h"
#include "runtime/MainQueue.h"
#include "runtime/PostIfAlive.h"

namespace kadenzo::runtime {

// Tries an action again and again on the main queue, with growing pauses between the tries: the
// first pause, then each pause twice the one before, never longer than the longest pause. It stops
// when an attempt reports success, when it is cancelled, or when it is destroyed.
//
// Threads: main thread only (the thread of the queue). An attempt may cancel, restart or destroy
// the retry that runs it.
class RetryBackoff {
 public:
  struct Pauses {
    Duration first;
    Duration longest;
  };

  RetryBackoff(MainQueue& queue, Pauses pauses);
  ~RetryBackoff();
  RetryBackoff(const RetryBackoff&) = delete;
  RetryBackoff& operator=(const RetryBackoff&) = delete;

  // Runs `attempt` after the first pause, and again after each longer pause until it returns true.
  // A retry already running is replaced.
  void start(std::function<bool()> attempt);
  void cancel();
  // True from start() until success or cancel().
  [[nodiscard]] bool isActive() const { return active_; }

 private:
  void schedule();
  void run(std::uint64_t round);

  MainQueue& queue_;
  const Pauses pauses_;
  std::function<bool()> attempt_;
  Duration nextPause_{};
  TimerHandle timer_;
  std::uint64_t round_ = 0;  // changes with every start() and cancel()
  bool active_ = false;
  // Expires with the retry: a queued attempt and a running one see that it is gone.
  LifeToken alive_;
};

}  // namespace kadenzo::runtime
