#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// A private D-Bus session bus (dbus-daemon) for one test, on a socket in a temporary folder.
// start() waits (bounded) until the bus answers; the daemon is stopped by pid when the object goes.
class DBusSession {
 public:
  // None when dbus-daemon cannot be started or does not answer in time (`error` says why).
  static std::unique_ptr<DBusSession> start(std::string* error = nullptr);
  ~DBusSession();

  // The bus address, for DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_->path(); }
  // Sets DBUS_SESSION_BUS_ADDRESS of this process to the bus (restored by the destructor).
  void exportAddress();
  // Stops the daemon with SIGSTOP, as a bus that hangs: it reads nothing more until thaw() (or the
  // end of this object).
  void freeze();
  void thaw();

 private:
  DBusSession() = default;

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> daemon_;
  std::string address_;
  std::unique_ptr<ScopedEnvironment> exported_;
  bool frozen_ = false;
};

}  // namespace kadenzo::testing
