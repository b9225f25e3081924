#include "support/JackServer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace kadenzo::testing {

std::string uniqueJackServerName() {
  static std::atomic<int> counter{0};
  return "kadenzo-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::unique_ptr<JackServer> JackServer::start(std::string* error) {
  std::unique_ptr<JackServer> server(new JackServer());
  server->name_ = uniqueJackServerName();
  server->folder_ = std::make_unique<TempDir>("kadenzo-jack");

  ServiceProcess::Options options;
  options.argv = {"jackd", "--no-realtime", "--name", server->name_, "-d", "dummy", "-r", "48000", "-p", "256"};
  options.environment = {{"JACK_NO_AUDIO_RESERVATION", "1"}};
  options.logFile = server->folder_->path() / "jackd.log";
  server->daemon_ = ServiceProcess::start(options, error);
  if (!server->daemon_) return nullptr;

  const bool answered = waitUntil(
      [&] {
        if (!server->daemon_->isRunning()) return false;
        const auto ports = server->ports();
        return !ports.empty();
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  if (!answered) {
    if (error) *error = "jackd did not answer: " + server->daemon_->logText();
    return nullptr;
  }
  return server;
}

JackServer::~JackServer() {
  if (exported_) {
    if (previousName_) {
      setenv("JACK_DEFAULT_SERVER", previousName_->c_str(), 1);
    } else {
      unsetenv("JACK_DEFAULT_SERVER");
    }
  }
  if (daemon_) daemon_->stop();
}

void JackServer::exportName() {
  if (!exported_) {
    if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) previousName_ = old;
    exported_ = true;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

void JackServer::stop() { daemon_->stop(); }

std::vector<std::string> JackServer::ports() const {
  const auto result = runCommand({"jack_lsp", "--server", name_}, {}, std::chrono::milliseconds(5000));
  std::vector<std::string> out;
  if (result.exitCode != 0) return out;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(':') != std::string::npos) out.push_back(line);
  }
  return out;
}

bool JackServer::connect(const std::string& from, const std::string& to, std::string* error) const {
  const auto result = runCommand({"jack_connect", "--server", name_, from, to}, {}, std::chrono::milliseconds(5000));
  if (result.exitCode != 0 && error) *error = result.output;
  return result.exitCode == 0;
}

}  // namespace kadenzo::testing
