#include "support/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kadenzo::testing {

namespace {

// A server that died without cleaning up keeps its slot in JACK's table of servers until a
// server of the same name starts again, so the harness reuses a few names of its own. A name can
// still be held by a server that a crashed test left running; then the next one is tried.
constexpr int kNamePool = 8;
constexpr auto kStopGrace = std::chrono::milliseconds(10000);

// Locks the file `name` in the temporary folder; -1 when another process holds it.
int tryLock(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes what servers and clients under `name` left in JACK's folder when they died without
// cleaning up: sockets ("jack_<name>_...") and semaphores ("jack_sem.<uid>_<name>_<client>"). A
// stale client semaphore makes the next client of that name fail to open.
void removeLeftovers(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    const std::string file = entry.path().filename().string();
    bool ours = file.rfind("jack_" + name + "_", 0) == 0;
    constexpr std::string_view kSemaphore = "jack_sem.";
    if (!ours && file.rfind(kSemaphore, 0) == 0) {
      const auto uidEnd = file.find('_', kSemaphore.size());
      ours = uidEnd != std::string::npos && file.compare(uidEnd + 1, name.size() + 1, name + "_") == 0;
    }
    if (ours) std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

std::string absentJackServerName() { return "kadenzo-midi-test-absent"; }

std::unique_ptr<JackServer> JackServer::start(std::string* error) { return start(Options{}, error); }

std::unique_ptr<JackServer> JackServer::start(const Options& options, std::string* error) {
  auto lock = std::make_unique<JackTestLock>();
  if (!lock->held()) {
    if (error) *error = "another test kept the JACK test lock too long";
    return nullptr;
  }
  std::string log;
  for (int slot = 0; slot < kNamePool; ++slot) {
    std::unique_ptr<JackServer> server(new JackServer());
    server->options_ = options;
    server->name_ = "kadenzo-midi-test-" + std::to_string(slot);
    bool exited = false;
    const bool answered = server->launch(exited, error);
    if (!server->daemon_) return nullptr;
    log = server->daemon_->logText();
    if (answered) {
      server->lock_ = std::move(lock);
      return server;
    }
    if (!exited) break;
  }
  if (error) *error = "jackd did not answer: " + log;
  return nullptr;
}

bool JackServer::spawn(std::string* error) {
  removeLeftovers(name_);
  folder_ = std::make_unique<TempDir>("kadenzo-jack");
  ServiceProcess::Options options;
  // Synchronous mode: every cycle waits for all clients, so a busy machine makes cycles late
  // but never skips a client's part of one (which would lose MIDI events on the way).
  options.argv = {"jackd", "--no-realtime", "--name", name_};
  if (options_.synchronous) options.argv.emplace_back("--sync");
  if (options_.clientTimeout.count() > 0) {
    options.argv.insert(options.argv.end(), {"--timeout", std::to_string(options_.clientTimeout.count())});
  }
  options.argv.insert(options.argv.end(), {"-d", "dummy", "-r", "48000", "-p", "512"});
  options.environment = {{"JACK_NO_AUDIO_RESERVATION", "1"}};
  options.logFile = folder_->path() / "jackd.log";
  daemon_ = ServiceProcess::start(options, error);
  return daemon_ != nullptr;
}

bool JackServer::launch(bool& exited, std::string* error) {
  if (!spawn(error)) return false;
  exited = false;
  const bool answered = waitUntil(
      [&] {
        if (!daemon_->isRunning()) {
          exited = true;
          return true;
        }
        return !ports().empty();
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  return answered && !exited;
}

bool JackServer::restart(std::string* error) {
  release();
  if (daemon_ && daemon_->isRunning()) daemon_->stop(kStopGrace);
  bool exited = false;
  if (launch(exited, error)) return true;
  if (error && daemon_) *error = "jackd did not come back: " + daemon_->logText();
  return false;
}

bool JackServer::restartHung(std::string* error) {
  release();
  if (daemon_ && daemon_->isRunning()) daemon_->stop(kStopGrace);
  if (!spawn(error)) return false;
  // Clients reach the server through the socket "jack_<name>_<uid>_0" in JACK's folder; the
  // kernel's table of sockets marks it listening (flag __SO_ACCEPTCON) once clients can connect.
  const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(::getuid()) + "_0";
  const auto listening = [&socket] {
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, references, protocol, flags, type, state, inode, path;
      fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
      if (path == socket && flags == "00010000") return true;
    }
    return false;
  };
  const bool ready = waitUntil([&] { return listening() || !daemon_->isRunning(); }, std::chrono::milliseconds(15000),
                               std::chrono::milliseconds(1));
  if (!ready || !daemon_->isRunning()) {
    if (error) *error = "jackd did not listen at " + socket + ": " + daemon_->logText();
    return false;
  }
  ::kill(daemon_->pid(), SIGSTOP);
  held_ = true;
  return true;
}

void JackServer::hold() {
  if (held_ || !daemon_ || !daemon_->isRunning()) return;
  ::kill(daemon_->pid(), SIGSTOP);
  held_ = true;
}

bool JackServer::resume(std::string* error) {
  release();
  const bool answered = waitUntil([this] { return !ports().empty(); }, std::chrono::milliseconds(15000),
                                  std::chrono::milliseconds(50));
  if (!answered && error) *error = "jackd did not answer after it went on: " + daemon_->logText();
  return answered;
}

void JackServer::release() {
  if (!held_) return;
  ::kill(daemon_->pid(), SIGCONT);
  held_ = false;
}

bool JackServer::isRunning() { return daemon_ && daemon_->isRunning(); }

JackServer::~JackServer() {
  release();
  if (exported_) {
    if (previousName_) {
      setenv("JACK_DEFAULT_SERVER", previousName_->c_str(), 1);
    } else {
      unsetenv("JACK_DEFAULT_SERVER");
    }
  }
  if (daemon_) daemon_->stop(kStopGrace);
  removeLeftovers(name_);
}

void JackServer::exportName() {
  if (!exported_) {
    if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) previousName_ = old;
    exported_ = true;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

void JackServer::stop() {
  release();
  daemon_->stop(kStopGrace);
}

void JackServer::kill() {
  release();
  if (daemon_->isRunning()) ::kill(daemon_->pid(), SIGKILL);
  waitUntil([this] { return !daemon_->isRunning(); }, kStopGrace);
  daemon_->stop();
}

std::vector<std::string> JackServer::ports(std::string* error) const {
  const auto result = runCommand({"jack_lsp", "--server", name_}, {}, std::chrono::milliseconds(10000));
  std::vector<std::string> out;
  if (result.exitCode != 0) {
    if (error) *error = "jack_lsp exited with " + std::to_string(result.exitCode) + ": " + result.output;
    return out;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(':') != std::string::npos) out.push_back(line);
  }
  return out;
}

bool JackServer::waitForPort(const std::string& port, bool present, std::string* error) const {
  std::string lastError;
  const bool done = waitUntil(
      [&] {
        lastError.clear();
        const auto list = ports(&lastError);
        if (!lastError.empty()) return false;
        return (std::find(list.begin(), list.end(), port) != list.end()) == present;
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  if (!done && error) *error = port + (present ? " never appeared" : " never went away") + "; " + lastError;
  return done;
}

bool JackServer::connect(const std::string& from, const std::string& to, std::string* error) const {
  // A client that cannot reach a busy server in time is tried again; a refusal is final.
  std::string last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const auto result = runCommand({"jack_connect", "--server", name_, from, to}, {}, std::chrono::milliseconds(10000));
    if (result.exitCode == 0) return true;
    last = "jack_connect (attempt " + std::to_string(attempt) + ") " +
           (result.exitCode < 0 ? std::string("did not end in 10 s") : "exited with " + std::to_string(result.exitCode)) +
           ": " + result.output;
    if (result.exitCode >= 0) break;
  }
  if (error) *error = last + "\njackd log:\n" + logText();
  return false;
}

JackTestLock::JackTestLock() {
  // Long enough for the JACK tests of other test runs on this machine to finish one after another
  // (within one run, CTest's "jack" resource lock already runs them one at a time).
  waitUntil(
      [this] {
        fd_ = tryLock("kadenzo-jack-tests.lock");
        return fd_ >= 0;
      },
      std::chrono::milliseconds(600000), std::chrono::milliseconds(20));
}

JackTestLock::~JackTestLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kadenzo::testing
