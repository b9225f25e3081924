/*
 * Each try is one delayed task that, on failure, queues the next; the round number it carries ties
 * it to one start().
 */
#include "runtime/RetryBackoff.h"

#include <algorithm>
#include <utility>

namespace kadenzo::runtime {

RetryBackoff::RetryBackoff(MainQueue& queue, Pauses pauses) : queue_(queue), pauses_(pauses) {}

RetryBackoff::~RetryBackoff() { timer_.cancel(); }

void RetryBackoff::start(std::function<bool()> attempt) {
  cancel();
  attempt_ = std::move(attempt);
  nextPause_ = pauses_.first;
  active_ = true;
  schedule();
}

void RetryBackoff::cancel() {
  timer_.cancel();
  // Lets run() reject an older task even after start() sets active_ again.
  ++round_;
  active_ = false;
}

void RetryBackoff::schedule() {
  timer_ = postAfterIfAlive(queue_, nextPause_, alive_.watch(), [this, round = round_] { run(round); });
}

void RetryBackoff::run(std::uint64_t round) {
  if (round != round_ || !active_) return;
  // The attempt may replace itself or end this object: keep it and a liveness token here.
  const std::function<bool()> attempt = attempt_;
  const std::weak_ptr<const void> alive = alive_.watch();
  const bool done = attempt();
  // Liveness is tested first: round_ is gone with a destroyed object.
  if (alive.expired() || round != round_) return;
  if (done) {
    active_ = false;
    return;
  }
  // With first 1 s and longest 5 s the pauses are 1, 2, 4, 5, 5.
  nextPause_ = std::min(nextPause_ * 2, pauses_.longest);
  schedule();
}

}  // namespace kadenzo::runtime
