#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/DBusSession.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// A GNOME Keyring daemon (Secret Service only) on a private session bus, with its own home, data
// and runtime folders. Its login keyring is created and unlocked with a throw-away password, so
// items can be stored without a prompt. start() waits (bounded) until org.freedesktop.secrets is
// owned on the bus; the daemon is stopped by pid when the object goes.
class KeyringDaemon {
 public:
  // None when the daemon cannot be started or does not appear in time (`error` says why).
  static std::unique_ptr<KeyringDaemon> start(const DBusSession& bus, std::string* error = nullptr);
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Where the daemon keeps its keyring files.
  [[nodiscard]] std::filesystem::path keyringFolder() const;
  [[nodiscard]] std::string logText() const { return daemon_ ? daemon_->logText() : std::string(); }

 private:
  KeyringDaemon() = default;

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> daemon_;
};

}  // namespace kadenzo::testing
