#include "runtime/Log.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace kadenzo::runtime {
namespace {

// Standard error redirected into a pipe that the test reads only when it chooses.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) return;
    readEnd_ = fds[0];
    saved_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
  }
  ~StderrPipe() {
    if (saved_ >= 0) dup2(saved_, STDERR_FILENO);
    if (saved_ >= 0) close(saved_);
    if (readEnd_ >= 0) close(readEnd_);
  }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;

  [[nodiscard]] bool isOpen() const { return readEnd_ >= 0; }
  // Reads what has come, waiting at most `wait` for the first bytes.
  std::string read(std::chrono::milliseconds wait) {
    pollfd p{readEnd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
    char buffer[65536];
    const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int readEnd_ = -1;
  int saved_ = -1;
};

// A standard error that nobody reads holds up no thread that logs. What could not be written is
// counted and told once the reader is back: every line is either there or in the count.
TEST(LogTest, AStandardErrorThatNobodyReadsHoldsUpNoLoggerAndLostLinesAreCounted) {
  constexpr int kLines = 20000;
  StderrPipe stderrPipe;
  ASSERT_TRUE(stderrPipe.isOpen());
  std::promise<void> finished;
  std::future<void> logged = finished.get_future();
  std::thread logger([&finished] {
    for (int i = 0; i < kLines; ++i) logInfo("test", "line " + std::to_string(i) + " " + std::string(80, '.'));
    finished.set_value();
  });
  const bool returned = logged.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "logging waited for the reader of standard error";

  // The reader resumes.
  int lines = 0;
  long droppedLines = 0;
  std::string pending;
  for (int quiet = 0; lines + droppedLines < kLines && quiet < 100;) {
    const std::string text = stderrPipe.read(std::chrono::milliseconds(100));
    quiet = text.empty() ? quiet + 1 : 0;
    pending += text;
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      constexpr std::string_view kDropped = "warning log: ";
      if (line.find("info test: line ") != std::string::npos) {
        ++lines;
      } else if (const auto at = line.find(kDropped);
                 at != std::string::npos && line.find(" dropped: standard error was not read") != std::string::npos) {
        droppedLines += std::stol(line.substr(at + kDropped.size()));
      }
    }
  }
  logger.join();
  EXPECT_GT(droppedLines, 0);
  EXPECT_EQ(lines + droppedLines, kLines);
}

// A thread that logs on while the program ends (a worker left to itself) finds the logger still
// there, with a sink and with standard error: the child waits, after the statics made by its first
// log line have been destroyed, until that thread has logged again.
TEST(LogDeathTest, LoggingWhileTheProgramEndsIsSafe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static std::atomic<int> logged{0};
  for (const bool withSink : {true, false}) {
    SCOPED_TRACE(withSink ? "sink" : "standard error");
    EXPECT_EXIT(
        {
          // Registered before the logger's first use: runs after whatever that use left to destroy.
          std::atexit([] {
            const int from = logged.load();
            for (long i = 0; i < 100'000'000 && logged.load() < from + 100; ++i) std::this_thread::yield();
          });
          if (withSink) {
            setLogSink([kept = std::string(512, 'k')](LogLevel, std::string_view, std::string_view message) {
              if (kept.size() + message.size() == 0) std::abort();
            });
          }
          std::thread([] {
            for (;;) {
              logWarning("late", "still logging");
              ++logged;
            }
          }).detach();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A child forked after the parent logged (its writer thread is not in the child) still gets its
// own lines to standard error.
TEST(LogDeathTest, AForkedChildLogsToStandardError) {
  GTEST_FLAG_SET(death_test_style, "fast");
  logInfo("parent", "before the fork");
  EXPECT_EXIT(
      {
        logInfo("child", "after the fork");
        // Ends without the exit handlers: the leak checker of a sanitizer build, run in a child
        // forked from a process with threads, reports the parent's thread-held memory as leaks.
        // The line must already be on standard error by now.
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "child: after the fork");
}

}  // namespace
}  // namespace kadenzo::runtime
