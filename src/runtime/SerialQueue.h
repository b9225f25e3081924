#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace kadenzo::runtime {

// One worker thread running tasks one at a time, in the order they were queued.
//
// Threads: every member may be called from any thread. run() called on the queue's own thread runs
// the task at once (no deadlock). shutdown() lets the tasks already queued finish, then joins the
// worker; tasks queued later with async() are dropped, and run() after shut-down runs the task on
// the caller's thread, still one at a time.
class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task);

  // Runs `f` on the queue and waits for its result (exceptions are rethrown to the caller).
  template <class F>
  auto run(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    std::future<R> result = task.get_future();
    if (!tryEnqueue([&task] { task(); })) {
      std::lock_guard inline_lock(afterShutdownMutex_);
      task();
    }
    return result.get();
  }

  // True when called from this queue's worker thread.
  [[nodiscard]] bool isCurrent() const;
  void shutdown();
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  bool tryEnqueue(Task task);
  void workerLoop();

  const std::string label_;
  std::mutex mutex_;  // guards tasks_, stopping_
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::mutex afterShutdownMutex_;
  std::thread::id workerId_;
  std::thread worker_;
};

}  // namespace kadenzo::runtime
