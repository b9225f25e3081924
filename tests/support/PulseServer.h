#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// A private PulseAudio server for one test: user mode (also when the test runs as root), its own
// runtime, state and configuration folders, a native socket in a temporary folder, no idle exit,
// and a 48 kHz stereo null sink that is the default output (its monitor is the default input).
// start() waits, bounded, until the server answers; the server is stopped by its pid when the
// object goes. Nothing of the machine's own sound setup is read or touched.
class PulseServer {
 public:
  static constexpr const char* kSinkName = "kadenzo_null";

  // None when pulseaudio cannot be started or does not answer in time (`error` says why).
  // Without the null sink the server has no output and no input at all.
  static std::unique_ptr<PulseServer> start(std::string* error = nullptr, bool withNullSink = true);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // "unix:/…/native"
  [[nodiscard]] const std::string& address() const { return address_; }
  // The variables a client of this server needs (for tools the test runs).
  [[nodiscard]] std::map<std::string, std::string> clientEnvironment() const;
  [[nodiscard]] std::string logText() const { return daemon_ ? daemon_->logText() : std::string(); }
  // Kills the server with SIGKILL, as a crash would: its clients lose their streams and their
  // connection at once, and new connections are refused. Idempotent.
  void kill();
  // Starts the server again on the same socket with the same devices after kill(), as a user or
  // the desktop session would; waits (bounded) until it answers. False, with its log in `error`,
  // when it does not.
  bool restart(std::string* error = nullptr);

  // Runs pactl against this server with `arguments` (for example {"set-default-sink", name}).
  // False, with pactl's output in `error`, when it fails.
  bool pactl(const std::vector<std::string>& arguments, std::string* error = nullptr) const;
  // Loads one more 48 kHz stereo null sink named `name` (its monitor is `name` + ".monitor"), as
  // a headset plugged in; it is gone after restart(). The index of its module (for unload-module),
  // or none, with pactl's output in `error`, when the server refuses.
  std::optional<std::string> addNullSink(const std::string& name, std::string* error = nullptr) const;
  // The name of the source each record stream of the server captures from, in the server's order;
  // empty when there is none or pactl fails.
  [[nodiscard]] std::vector<std::string> recordingSources() const;

 private:
  PulseServer() = default;
  bool launch(std::string* error);

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> daemon_;
  std::string address_;
  bool withNullSink_ = true;
  int launches_ = 0;
};

// Points the libpulse clients of this process at `serverAddress` (with a private client
// configuration and cookie, no auto-spawn) while it lives; restores the variables afterwards.
class PulseClientEnvironment {
 public:
  PulseClientEnvironment(const std::string& serverAddress, const std::filesystem::path& folder);
  ~PulseClientEnvironment();
  PulseClientEnvironment(const PulseClientEnvironment&) = delete;
  PulseClientEnvironment& operator=(const PulseClientEnvironment&) = delete;

  // The same variables, for child processes.
  [[nodiscard]] const std::map<std::string, std::string>& variables() const { return variables_; }

 private:
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::optional<std::string>> previous_;
};

// One piece of the labelled corpus (tests/data/corpus) rendered to a 48 kHz stereo WAV under the
// build folder, at most `maxSeconds` long; rendered once and reused. None when rendering fails.
std::optional<std::filesystem::path> renderCorpusPiece(const std::string& name, int maxSeconds,
                                                       std::string* error = nullptr);

}  // namespace kadenzo::testing
