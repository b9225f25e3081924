/*
 * Runs a gnome-keyring-daemon on the given session bus, with its home, XDG folders, password file
 * and log all inside one temporary folder. start() lays out that folder, launches the daemon
 * through a shell, then polls the bus until the secrets name has an owner. When the launch or the
 * wait fails it returns null, and the half-built object cleans up through its destructor.
 */
#include "support/KeyringDaemon.h"

#include <sys/stat.h>

#include <fstream>

namespace kadenzo::testing {

std::unique_ptr<KeyringDaemon> KeyringDaemon::start(const DBusSession& bus, std::string* error) {
  std::unique_ptr<KeyringDaemon> keyring(new KeyringDaemon());
  keyring->folder_ = std::make_unique<TempDir>("kadenzo-keyring");
  const auto dir = keyring->folder_->path();
  for (const char* sub : {"home", "data", "config", "cache", "runtime"}) std::filesystem::create_directories(dir / sub);
  // The daemon insists on a private runtime folder.
  chmod((dir / "runtime").c_str(), 0700);
  const auto password = dir / "password";
  std::ofstream(password) << "kadenzo-test-keyring";
  chmod(password.c_str(), 0600);

  // The password's path goes in as $0, so the script text needs no quoting of it, and exec lets
  // the daemon take over the shell's pid, so that stopping the process reaches the daemon itself.
  ServiceProcess::Options options;
  // --unlock reads the login keyring's password from standard input (created when missing).
  options.argv = {"sh", "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"",
                  password.string()};
  options.environment = {{"HOME", (dir / "home").string()},
                         {"XDG_DATA_HOME", (dir / "data").string()},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"XDG_CACHE_HOME", (dir / "cache").string()},
                         {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"};
  options.logFile = dir / "gnome-keyring-daemon.log";
  keyring->daemon_ = ServiceProcess::start(options, error);
  if (!keyring->daemon_) return nullptr;

  const bool owned = waitUntil(
      [&] {
        if (!keyring->daemon_->isRunning()) return false;
        const auto r = runCommand({"dbus-send", "--bus=" + bus.address(), "--print-reply",
                                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                                  {}, std::chrono::milliseconds(2000));
        // dbus-send also exits with 0 when the answer is false, so the printed reply has to
        // decide.
        return r.exitCode == 0 && r.output.find("boolean true") != std::string::npos;
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  if (!owned) {
    if (error) *error = "gnome-keyring-daemon did not appear on the bus: " + keyring->daemon_->logText();
    return nullptr;
  }
  return keyring;
}

std::filesystem::path KeyringDaemon::keyringFolder() const { return folder_->path() / "data" / "keyrings"; }

KeyringDaemon::~KeyringDaemon() {
  // The body runs before the members are destroyed, so the daemon is stopped while its folder
  // still exists; daemon_ is null when the launch failed.
  if (daemon_) daemon_->stop();
}

}  // namespace kadenzo::testing
