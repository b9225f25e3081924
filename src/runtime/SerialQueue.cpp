#include "runtime/SerialQueue.h"

#include <pthread.h>

namespace kadenzo::runtime {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  std::promise<std::thread::id> started;
  auto id = started.get_future();
  worker_ = std::thread([this, &started] {
    started.set_value(std::this_thread::get_id());
    workerLoop();
  });
  workerId_ = id.get();
  // Thread names are limited to 15 bytes; a shorter name only helps debugging.
  pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() { shutdown(); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == workerId_; }

bool SerialQueue::tryEnqueue(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void SerialQueue::async(Task task) { tryEnqueue(std::move(task)); }

void SerialQueue::workerLoop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void SerialQueue::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable() && !isCurrent()) worker_.join();
}

}  // namespace kadenzo::runtime
