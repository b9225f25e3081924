#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/Clock.h"
#include "runtime/MainQueue.h"

namespace kadenzo::runtime {

// A liveness token for a receiver that is not itself held by a shared_ptr: a member of the
// receiver (declared so that it goes before what the posted tasks touch, or ended at the start of
// the destructor), watched by the tasks posted for it. Main thread only, like its owner.
class LifeToken {
 public:
  LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  // What a posted task watches; it expires when the token ends or goes.
  [[nodiscard]] std::weak_ptr<const void> watch() const { return alive_; }
  // Ends the token early: tasks still queued see the receiver gone.
  void end() { alive_.reset(); }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

namespace detail {
template <class Owner, class Task>
auto runIfAlive(std::weak_ptr<Owner> owner, Task task) {
  return [owner = std::move(owner), task = std::move(task)]() mutable {
    if constexpr (std::is_void_v<Owner>) {
      // A token keeps nothing alive: it is not held while the task runs, so that the task (and
      // what it calls) sees the token end when it ends its receiver.
      if (!owner.expired()) task();
    } else {
      // Held while the task runs: a receiver that the task drops goes when it ends, on this thread.
      const auto alive = owner.lock();
      if (!alive) return;
      if constexpr (std::is_invocable_v<Task&, Owner&>) {
        task(*alive);
      } else {
        task();
      }
    }
  };
}
}  // namespace detail

// The one way to reach a receiver on the main thread from any thread, or from the main thread in a
// later turn: `task` runs on the main queue's thread unless the receiver is gone by then, in which
// case it is dropped unrun. The receiver is named by a weak handle: a weak_ptr to itself (the task
// is then called with it, or without arguments) or LifeToken::watch() (called without arguments).
// The receiver is locked only on the main thread, so its last reference is never dropped elsewhere
// by a task.
//
// Threads: any thread, as MainQueue::post; the task runs on the main thread.
template <class Owner, class Task>
void postIfAlive(MainQueue& queue, std::weak_ptr<Owner> owner, Task task) {
  queue.post(detail::runIfAlive(std::move(owner), std::move(task)));
}

// As postIfAlive, once `delay` has passed (MainQueue::postAfter).
template <class Owner, class Task>
TimerHandle postAfterIfAlive(MainQueue& queue, Duration delay, std::weak_ptr<Owner> owner, Task task) {
  return queue.postAfter(delay, detail::runIfAlive(std::move(owner), std::move(task)));
}

}  // namespace kadenzo::runtime
