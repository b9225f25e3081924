#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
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
//
// A task that may wait on another program without bound (a server that stopped answering) is
// ended with shutdownWithin(): it waits a bounded time and otherwise leaves the worker to itself.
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
  // As shutdown(), but waits at most `longest` for the tasks already queued. True when they all
  // ran and the worker was joined. False when they did not finish in time: the worker is then left
  // to itself until the end of the program; it finishes the task it is in, should that ever
  // return, and runs no other (what the remaining tasks hold is released there). Either way the
  // queue may be destroyed at once.
  bool shutdownWithin(std::chrono::milliseconds longest);
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  // Shared with the worker, so that a worker left to itself never uses what went with the queue.
  struct State {
    std::mutex mutex;  // guards the rest
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Task> tasks;
    bool stopping = false;
    bool abandoned = false;  // left to itself: runs no further task
    bool finished = false;   // the worker's loop has returned
  };

  bool tryEnqueue(Task task);
  static void workerLoop(State& state);

  const std::string label_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex afterShutdownMutex_;
  std::thread::id workerId_;
  std::thread worker_;
};

}  // namespace kadenzo::runtime
