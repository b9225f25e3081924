/*
 * Runs a private dbus-daemon from a configuration written into a temporary folder, and hands the
 * session out only after the bus has answered a real call. The address built from the socket path
 * ties the parts together: the daemon listens on it, the probe calls it and the environment
 * variable exports it. Freezing and thawing signal the daemon's pid, with one flag keeping the two
 * paired.
 */
#include "support/DBusSession.h"

#include <signal.h>

#include <fstream>

namespace kadenzo::testing {

std::unique_ptr<DBusSession> DBusSession::start(std::string* error) {
  std::unique_ptr<DBusSession> session(new DBusSession());
  session->folder_ = std::make_unique<TempDir>("kadenzo-dbus");
  const auto dir = session->folder_->path();
  const auto socket = dir / "bus";
  session->address_ = "unix:path=" + socket.string();

  // A minimal session configuration: the stock one may not exist in a bare container.
  const auto config = dir / "session.conf";
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // the daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>"
                        << session->address_
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";

  ServiceProcess::Options options;
  // With --nofork the daemon stays in the started process, so signals sent to that pid reach it.
  options.argv = {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()};
  options.logFile = dir / "dbus-daemon.log";
  session->daemon_ = ServiceProcess::start(options, error);
  if (!session->daemon_) return nullptr;

  const bool answered = waitUntil(
      [&] {
        // The socket file alone does not prove that the bus serves requests; it only makes a
        // ListNames call worth trying.
        if (!std::filesystem::exists(socket)) return false;
        const auto r = runCommand({"dbus-send", "--bus=" + session->address_, "--print-reply",
                                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.ListNames"},
                                  {}, std::chrono::milliseconds(2000));
        return r.exitCode == 0;
      },
      std::chrono::milliseconds(10000), std::chrono::milliseconds(25));
  if (!answered) {
    if (error) *error = "dbus-daemon did not answer: " + session->daemon_->logText();
    return nullptr;
  }
  return session;
}

void DBusSession::exportAddress() {
  // A repeated call keeps the first override.
  if (!exported_) exported_ = std::make_unique<ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS", address_);
}

DBusSession::~DBusSession() {
  exported_.reset();
  // A process halted by SIGSTOP does not handle SIGTERM until it is continued, so thawing comes
  // before stopping.
  thaw();
  if (daemon_) daemon_->stop();
}

void DBusSession::freeze() {
  if (!daemon_ || frozen_) return;
  ::kill(daemon_->pid(), SIGSTOP);
  frozen_ = true;
}

void DBusSession::thaw() {
  if (!daemon_ || !frozen_) return;
  ::kill(daemon_->pid(), SIGCONT);
  frozen_ = false;
}

}  // namespace kadenzo::testing
