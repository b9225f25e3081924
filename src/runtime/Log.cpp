#include "runtime/Log.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

namespace kadenzo::runtime {

namespace {

// Lines waiting for standard error; beyond this many, new lines are dropped and counted.
constexpr std::size_t kQueuedLinesMax = 1000;
// How long the end of the program waits for queued lines to reach standard error.
constexpr auto kExitFlushWait = std::chrono::milliseconds(500);

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
  }
  return "info";
}

std::string formatLine(LogLevel level, std::string_view component, std::string_view message) {
  std::string line = "[kadenzo] ";
  line.append(levelName(level)).append(" ").append(component).append(": ").append(message).append("\n");
  return line;
}

// Writes all of `text` to standard error, waiting as long as that takes (writer thread only).
void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is closed or broken: the line goes nowhere
    done += static_cast<std::size_t>(n);
  }
}

// The logger's state. Created on first use and never destroyed, so that threads still logging
// while the program ends (after main returned, during the destruction of statics) find it intact.
// Lines for standard error are queued here and written by a thread of the logger's own: a standard
// error that nobody reads holds up that thread only, never a thread that logs.
class Logger {
 public:
  static Logger& instance() {
    static Logger* const logger = new Logger;
    return *logger;
  }

  void log(LogLevel level, std::string_view component, std::string_view message) {
    std::unique_lock lock(mutex_);
    if (sink_) {
      sink_(level, component, message);
      return;
    }
    if (queued_.size() >= kQueuedLinesMax) {
      ++dropped_;
      return;
    }
    if (forkedChild_) {
      lock.unlock();
      writeAll(formatLine(level, component, message));
      return;
    }
    queued_.push_back(formatLine(level, component, message));
    startWriter();
    lock.unlock();
    wake_.notify_one();
  }

  void setSink(LogSink sink) {
    // The old sink goes outside the lock: its captures may log as they go.
    LogSink old;
    std::lock_guard lock(mutex_);
    old = std::exchange(sink_, std::move(sink));
  }

 private:
  Logger() {
    // A forked child has none of the parent's threads and should start none (it is about to exec,
    // or a test's child): it gets a fresh lock and writes its lines itself. The lines queued in the
    // parent are the parent's to write.
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] {
                     Logger& logger = instance();
                     new (&logger.mutex_) std::mutex;
                     new (&logger.written_) std::condition_variable;
                     logger.queued_.clear();
                     logger.dropped_ = 0;
                     logger.writing_ = false;
                     logger.forkedChild_ = true;
                   });
  }

  // Guarded by mutex_.
  void startWriter() {
    if (writerStarted_) return;
    writerStarted_ = true;
    std::thread([this] { writeLines(); }).detach();
    // Lines still queued as the program ends are given a moment to reach standard error.
    std::atexit([] { Logger::instance().flushForExit(); });
  }

  void writeLines() {
    pthread_setname_np(pthread_self(), "kadenzo.log");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queued_.empty() || dropped_ > 0; });
      std::deque<std::string> lines;
      lines.swap(queued_);
      const std::size_t dropped = std::exchange(dropped_, 0);
      writing_ = true;
      lock.unlock();
      std::string text;
      for (const auto& line : lines) text += line;
      // Every line dropped came after those queued: the queue was full.
      if (dropped > 0) {
        text += formatLine(LogLevel::warning, "log",
                           std::to_string(dropped) + (dropped == 1 ? " log line was" : " log lines were") +
                               " dropped: standard error was not read");
      }
      writeAll(text);
      lock.lock();
      writing_ = false;
      written_.notify_all();
    }
  }

  void flushForExit() {
    std::unique_lock lock(mutex_);
    written_.wait_for(lock, kExitFlushWait, [this] { return queued_.empty() && dropped_ == 0 && !writing_; });
  }

  std::mutex mutex_;
  std::condition_variable wake_;     // lines queued for the writer
  std::condition_variable written_;  // the writer wrote what it had taken
  // Guarded by mutex_.
  LogSink sink_;
  std::deque<std::string> queued_;
  std::size_t dropped_ = 0;
  bool writerStarted_ = false;
  bool writing_ = false;
  bool forkedChild_ = false;  // this process was forked from one that logged
};

}  // namespace

void log(LogLevel level, std::string_view component, std::string_view message) {
  Logger::instance().log(level, component, message);
}

void setLogSink(LogSink s) { Logger::instance().setSink(std::move(s)); }

}  // namespace kadenzo::runtime
