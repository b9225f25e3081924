#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// JACK servers on one machine are not independent: they share one table of at most eight
// servers, the metadata database that each server removes when it stops, and the socket on which
// a new client is accepted, which is named after the client alone. Tests that start a server or
// open a JACK client therefore take turns, machine-wide, under this lock. It waits (bounded) for
// its turn and gives it up when it goes; a crashed test gives it up with its process.
class JackTestLock {
 public:
  JackTestLock();
  ~JackTestLock();
  JackTestLock(const JackTestLock&) = delete;
  JackTestLock& operator=(const JackTestLock&) = delete;

  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A private JACK server for one test: jackd with the dummy driver, no real-time scheduling and
// synchronous cycles, under a name of the harness's own (never the machine's default server). It
// holds the JackTestLock while it lives. start() waits (bounded) until the server lists its
// ports; the server is stopped by pid when the object goes.
class JackServer {
 public:
  struct Options {
    // False: asynchronous cycles, in which the server goes on to the next cycle without waiting for
    // a client that has not ended its part, and keeps running the graph it has until that client
    // ends or the client time-out has passed since it last took a new graph.
    bool synchronous = true;
    // jackd's client time-out (-t); 0 leaves jackd's own (two periods).
    std::chrono::milliseconds clientTimeout{0};
  };
  // None when jackd cannot be started or does not answer in time (`error` says why).
  static std::unique_ptr<JackServer> start(std::string* error = nullptr);
  static std::unique_ptr<JackServer> start(const Options& options, std::string* error = nullptr);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  // What jackd wrote so far (for failure messages).
  [[nodiscard]] std::string logText() const { return daemon_->logText(); }
  // Sets JACK_DEFAULT_SERVER of this process to the server (restored by the destructor), so JACK
  // clients made here reach it.
  void exportName();
  // Full names of the server's ports (jack_lsp); empty with the tool's output in `error` when it
  // fails.
  [[nodiscard]] std::vector<std::string> ports(std::string* error = nullptr) const;
  // Waits (bounded) until the port is listed, or until it is gone when `present` is false.
  [[nodiscard]] bool waitForPort(const std::string& port, bool present = true, std::string* error = nullptr) const;
  // Stops the server now (its clients see it shut down). Idempotent.
  void stop();
  // Kills the server with SIGKILL, as a crash would: its clients find their connection broken and
  // nothing is cleaned up (the next start under its name removes what it left).
  void kill();
  // Starts the server again under its name after stop() or kill(), as a user or a session manager
  // would (what a crash left is removed first); waits (bounded) until it lists its ports. False,
  // with jackd's log in `error`, when it does not come back.
  bool restart(std::string* error = nullptr);
  // Starts the server again after stop() or kill() and stops it with SIGSTOP the moment it listens
  // for clients: a client that connects then waits for an answer until resume(), as with a server
  // that hangs. False, with jackd's log in `error`, when it does not get that far.
  bool restartHung(std::string* error = nullptr);
  // Stops the running server with SIGSTOP, as a server that hangs: it answers nothing and runs no
  // process cycle until resume(); its clients stay connected.
  void hold();
  // Lets a server stopped by restartHung() or hold() go on; waits (bounded) until it lists its
  // ports.
  bool resume(std::string* error = nullptr);
  // False after stop() or kill() (and before restart()).
  [[nodiscard]] bool isRunning();
  // Running and not stopped by restartHung() or hold().
  [[nodiscard]] bool isAnswering() { return isRunning() && !held_; }
  // Connects two ports (jack_connect); false with the tool's output in `error` when it fails.
  bool connect(const std::string& from, const std::string& to, std::string* error = nullptr) const;

 private:
  JackServer() = default;
  // Starts jackd under name_ and waits until it lists its ports; `exited` tells whether it ended by
  // itself (its name is taken).
  bool launch(bool& exited, std::string* error);
  // Starts jackd under name_ (what an earlier one left is removed first).
  bool spawn(std::string* error);
  // Continues a server stopped by restartHung(), so that signals reach it.
  void release();

  std::unique_ptr<JackTestLock> lock_;
  Options options_;
  std::string name_;
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> daemon_;
  bool exported_ = false;
  std::optional<std::string> previousName_;
  bool held_ = false;  // stopped by restartHung() or hold()
};

// A server name the harness never starts a server under.
[[nodiscard]] std::string absentJackServerName();

}  // namespace kadenzo::testing
