#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kadenzo::testing {

// Polls `condition` every `interval` until it holds or `timeout` passes (real time); for waiting on
// real services, never on our own code.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// Full path of an executable found on PATH, or none.
std::optional<std::filesystem::path> findExecutable(const std::string& name);

// A program the test harness starts in its own process group (stdout and stderr to a log file)
// and stops by its pid: SIGTERM, then SIGKILL after a grace period. The destructor stops it.
class ServiceProcess {
 public:
  struct Options {
    std::vector<std::string> argv;                  // argv[0] is looked up on PATH
    std::map<std::string, std::string> environment;  // added to (or replacing in) ours
    std::vector<std::string> unsetEnvironment;       // removed from ours
    std::filesystem::path logFile;                   // empty: /dev/null
    std::optional<std::filesystem::path> workingDirectory;
    // What stop() asks the program to end with before it kills it.
    int stopSignal = SIGTERM;
  };

  // Starts the program; none when it cannot be started (the reason goes to `error`).
  static std::unique_ptr<ServiceProcess> start(const Options& options, std::string* error = nullptr);

  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // False once the process has exited (reaps it).
  [[nodiscard]] bool isRunning();
  // Stops the process and its process group. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // Exit status after it ended (as from waitpid), when known.
  [[nodiscard]] std::optional<int> exitStatus() const { return status_; }
  // What the program wrote so far (for failure messages).
  [[nodiscard]] std::string logText() const;
  // Where each of its threads is, as gdb's call stacks, for the failure message of a wait on the
  // program that ran out: a thread stuck in a library call shows where.
  [[nodiscard]] std::string threadStacks() const;

 private:
  ServiceProcess(pid_t pid, std::filesystem::path logFile, int stopSignal)
      : pid_(pid), logFile_(std::move(logFile)), stopSignal_(stopSignal) {}

  pid_t pid_;
  std::filesystem::path logFile_;
  int stopSignal_;
  std::optional<int> status_;
};

struct CommandResult {
  int exitCode = -1;  // -1 when it could not run or did not end in time
  std::string output;  // stdout and stderr together
};

// Runs a command to its end (killed after `timeout`), with extra environment variables.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {},
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

}  // namespace kadenzo::testing
