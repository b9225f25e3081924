/*
 * Starts external programs for tests, each in its own process group with its output in a log file,
 * and ends them again. ServiceProcess::start() resolves and spawns the program and enters its
 * group in a process-wide table, which a crash handler uses to kill what still runs. From then on
 * status_ decides everything: it is empty until isRunning() or stop() has collected the child's
 * end, and once it is set the pid is no longer used. runCommand() builds on this to run a program
 * to its end or a timeout and return its output.
 */
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace kadenzo::testing {

namespace {

// Later steps win: the inherited variables, then the removals, then `extra`, so a name both unset
// and given ends up set. An entry is split at its first "=", so "A=b=c" gives A the value "b=c".
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra,
                                           const std::vector<std::string>& unset) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& name : unset) env.erase(name);
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until the spawn has
// returned; the closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// ---- a test program that crashes ----

// The process groups of the programs started here that may still run. A test program that crashes
// (a fault, an abort) stops them on its way out, instead of leaving a desktop, a bus or a JACK
// server running for hours under the harness's names; only async-signal-safe calls on the way.
constexpr std::size_t kMaxGroups = 1024;
// Zero marks a free slot. Atomics instead of a locked list, because the crash handler may
// interrupt a thread that is just changing the table and must not wait for it.
std::array<std::atomic<pid_t>, kMaxGroups> liveGroups{};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Same index as kCrashSignals: entry i is the action that signal i had before.
std::array<struct sigaction, kCrashSignals.size()> previousActions{};

void stopGroupsOnCrash(int signalNumber, siginfo_t* info, void* /*context*/) {
  for (std::atomic<pid_t>& group : liveGroups) {
    const pid_t pgid = group.load();
    // A negative pid addresses the whole group. Free slots have to be passed over, since kill(0,
    // ...) would hit the test program's own group.
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
  // Then the crash goes on as it would have, under the previous handler (a sanitizer's, or the
  // default): a fault of an instruction meets it when the instruction runs again; a signal that
  // was sent (abort(), raise(), kill) is sent again.
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] == signalNumber) ::sigaction(signalNumber, &previousActions[i], nullptr);
  }
  // A code of zero or below marks a signal sent by a process. It is blocked while this handler
  // runs, so the raised one stays pending and meets the restored action on return.
  if (info == nullptr || info->si_code <= 0) ::raise(signalNumber);
}

void stopGroupsOnCrashFromNowOn() {
  static std::once_flag installed;
  // Once per process: a second installation would save this handler as the previous action, and a
  // crash would then come back to it.
  std::call_once(installed, [] {
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = &stopGroupsOnCrash;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      ::sigaction(kCrashSignals[i], &action, &previousActions[i]);
    }
  });
}

void trackGroup(pid_t pgid) {
  for (std::atomic<pid_t>& group : liveGroups) {
    // Reset for each slot, because a failed exchange writes the slot's value into it. With all
    // slots taken, the group is simply not recorded.
    pid_t empty = 0;
    if (group.compare_exchange_strong(empty, pgid)) return;
  }
}

void forgetGroup(pid_t pgid) {
  for (std::atomic<pid_t>& group : liveGroups) {
    // Frees the slot only while it still holds this group; a group not in the table changes
    // nothing.
    pid_t expected = pgid;
    if (group.compare_exchange_strong(expected, 0)) return;
  }
}

pid_t spawn(const ServiceProcess::Options& options, std::string* error) {
  if (options.argv.empty()) {
    if (error) *error = "no program given";
    return -1;
  }
  // Looked up with the test program's own PATH; a PATH in options.environment reaches the child
  // but does not affect this search.
  const auto program = findExecutable(options.argv[0]);
  if (!program) {
    if (error) *error = options.argv[0] + " not found on PATH";
    return -1;
  }
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = mergedEnvironment(options.environment, options.unsetEnvironment);
  auto argp = pointers(args);
  auto envp = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = options.logFile.empty() ? "/dev/null" : options.logFile.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appending keeps what the log already holds, so a program restarted with the same file adds to
  // it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // A duplicate instead of a second open: both streams share one open file, and the log holds them
  // together.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (options.workingDirectory) {
    // File actions run in the order they were added, so a relative log path is still resolved in
    // the test program's directory.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 asks for a new group whose id is the child's pid; tracking and the kill of the whole
  // group in stop() depend on that.
  posix_spawnattr_setpgroup(&attr, 0);
  // Ignored signals stay ignored across exec, so a test program that ignores SIGPIPE or SIGTERM
  // would pass that on; the reset lets the stop signal work.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask of blocked signals is inherited too; a SIGTERM blocked in the spawning thread would
  // otherwise never reach the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The attributes set above take effect only through these flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    if (error) *error = "posix_spawn " + options.argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout tests it once. With a timeout
  // of 10 ms and an interval of 25 ms it is tested at about 0 and 25 ms, and then the wait gives
  // up.
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

std::optional<std::filesystem::path> findExecutable(const std::string& name) {
  // A name with a slash is taken as a path and not searched for, as a shell does.
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty entries are skipped, so the current directory is not searched through them.
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::unique_ptr<ServiceProcess> ServiceProcess::start(const Options& options, std::string* error) {
  stopGroupsOnCrashFromNowOn();
  const pid_t pid = spawn(options, error);
  if (pid < 0) return nullptr;
  // Its own process group, named by its pid.
  trackGroup(pid);
  return std::unique_ptr<ServiceProcess>(new ServiceProcess(pid, options.logFile, options.stopSignal));
}

ServiceProcess::~ServiceProcess() { stop(); }

bool ServiceProcess::isRunning() {
  // waitpid can collect an end only once, so the stored status answers every later call.
  if (status_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    // Its pid may name another process from now on.
    forgetGroup(pid_);
    return false;
  }
  // Zero means the child has not ended. A failed waitpid counts as not running and leaves status_
  // empty.
  return r == 0;
}

void ServiceProcess::stop(std::chrono::milliseconds grace) {
  // The end was collected before: the pid may belong to another process by now, so nothing is
  // signalled.
  if (status_) return;
  if (isRunning()) {
    kill(pid_, stopSignal_);
    // A process held with SIGSTOP acts on the signal only once it runs again.
    kill(pid_, SIGCONT);
    if (!waitUntil([this] { return !isRunning(); }, grace, std::chrono::milliseconds(10))) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait has no time limit; it also collects the
      // child, which would otherwise stay a zombie.
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    }
  }
  // Children left in its group (helpers some daemons start) go too.
  kill(-pid_, SIGKILL);
  forgetGroup(pid_);
  // -1 stands for an end whose status could not be collected; after stop() status_ is always set.
  if (!status_) status_ = -1;
}

// Reads the file afresh on each call, so a running program's log shows what it has written so far.
std::string ServiceProcess::logText() const {
  if (logFile_.empty()) return {};
  std::ifstream in(logFile_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ServiceProcess::threadStacks() const {
  if (status_) return "(the process has ended)";
  // gdb holds the process while it reads the stacks and lets it go on when the batch ends, so its
  // timing is disturbed.
  const CommandResult r = runCommand({"gdb", "-p", std::to_string(pid_), "-batch", "-nx", "-ex", "set pagination off",
                                      "-ex", "thread apply all bt"},
                                     {}, std::chrono::milliseconds(60000));
  if (r.exitCode < 0) return "(gdb did not run or did not end: " + r.output + ")";
  // The threads and their frames; gdb's notes on what it loaded are left out.
  std::istringstream lines(r.output);
  std::string stacks;
  for (std::string l; std::getline(lines, l);) {
    // rfind at position 0 tests for a prefix: "#0 ..." is kept, "[New LWP ...]" is not.
    if (l.rfind("Thread ", 0) == 0 || l.rfind("#", 0) == 0) stacks += l + "\n";
  }
  // Without a single such line gdb's whole output is returned, which then tells why there are no
  // stacks.
  return stacks.empty() ? r.output : stacks;
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         std::chrono::milliseconds timeout) {
  CommandResult result;
  char logName[] = "/tmp/kadenzo-cmd-XXXXXX";
  // Creates the file under a name of its own, so commands running at the same time do not share a
  // log; the child opens it again by name.
  const int fd = mkstemp(logName);
  if (fd < 0) return result;
  close(fd);
  ServiceProcess::Options options;
  options.argv = argv;
  options.environment = environment;
  options.logFile = logName;
  std::string error;
  auto process = ServiceProcess::start(options, &error);
  if (!process) {
    result.output = error;
    unlink(logName);
    return result;
  }
  if (waitUntil([&] { return !process->isRunning(); }, timeout, std::chrono::milliseconds(5))) {
    const int status = process->exitStatus().value_or(-1);
    // A program that exits with 3 gives 3, and one ended by a signal gives -1. The fallback status
    // -1 does not count as an exit either and gives -1 too.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    process->stop(std::chrono::milliseconds(500));
  }
  // Read after the program has ended or been stopped and before the file is removed, so output
  // written before a timeout is returned as well.
  result.output = process->logText();
  unlink(logName);
  return result;
}

}  // namespace kadenzo::testing
