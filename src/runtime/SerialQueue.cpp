#include "runtime/SerialQueue.h"

#include <pthread.h>

namespace kadenzo::runtime {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  std::promise<std::thread::id> started;
  auto id = started.get_future();
  worker_ = std::thread([state = state_, &started] {
    started.set_value(std::this_thread::get_id());
    workerLoop(*state);
  });
  workerId_ = id.get();
  // Thread names are limited to 15 bytes; a shorter name only helps debugging.
  pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  shutdown();
  // Destroyed by one of its own tasks: the worker cannot join itself and ends after that task.
  if (worker_.joinable()) worker_.detach();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == workerId_; }

bool SerialQueue::tryEnqueue(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
  return true;
}

void SerialQueue::async(Task task) { tryEnqueue(std::move(task)); }

void SerialQueue::workerLoop(State& state) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(state.mutex);
      state.wake.wait(lock, [&state] { return state.stopping || !state.tasks.empty(); });
      if (state.abandoned || state.tasks.empty()) {
        // Stopping and drained, or left to itself: what is still queued goes here, unrun.
        std::deque<Task> unrun = std::move(state.tasks);
        state.finished = true;
        state.ended.notify_all();
        lock.unlock();
        return;
      }
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    task();
  }
}

void SerialQueue::shutdown() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (worker_.joinable() && !isCurrent()) worker_.join();
}

bool SerialQueue::shutdownWithin(std::chrono::milliseconds longest) {
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    if (!worker_.joinable() || isCurrent()) return true;
    if (!state_->ended.wait_for(lock, longest, [this] { return state_->finished; })) {
      state_->abandoned = true;
      lock.unlock();
      worker_.detach();
      return false;
    }
  }
  worker_.join();
  return true;
}

}  // namespace kadenzo::runtime
