/*
 * Runs a pulseaudio daemon out of a temporary folder, drives it with pactl, and points libpulse
 * clients at a server through environment variables. PulseServer::start() makes the folders and
 * the command script once, then launch() starts the daemon on them and waits for an answer.
 * restart() goes through launch() again with the same script, so the address and the scripted
 * devices come back, while whatever was changed through pactl is lost. Child processes and this
 * process get their client variables from one shared helper. renderCorpusPiece() is independent of
 * the server and keeps its WAV files under the build folder.
 */
#include "support/PulseServer.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/BuildPaths.h"

namespace kadenzo::testing {

namespace {

// Creates `folder` and its client.conf on the first call and leaves an existing client.conf alone,
// so repeated calls are cheap. Without autospawn = no, libpulse could start a server of its own
// after kill(), and a test of a lost server would find one. The cookie and runtime paths are only
// named here, not created.
std::map<std::string, std::string> clientVariables(const std::string& address, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto config = folder / "client.conf";
  if (!std::filesystem::exists(config)) std::ofstream(config) << "autospawn = no\n";
  return {
      {"PULSE_SERVER", address},
      {"PULSE_CLIENTCONFIG", config.string()},
      {"PULSE_COOKIE", (folder / "cookie").string()},
      {"PULSE_RUNTIME_PATH", (folder / "runtime").string()},
  };
}

}  // namespace

std::unique_ptr<PulseServer> PulseServer::start(std::string* error, bool withNullSink) {
  std::unique_ptr<PulseServer> server(new PulseServer());
  server->folder_ = std::make_unique<TempDir>("kadenzo-pulse");
  const auto dir = server->folder_->path();
  for (const char* sub : {"runtime", "state", "config", "xdg-runtime", "home"}) {
    std::filesystem::create_directories(dir / sub);
    // The mode create_directories leaves depends on the umask, while a runtime folder has to be
    // closed to other users.
    chmod((dir / sub).c_str(), 0700);
  }
  const auto socket = dir / "native";
  server->address_ = "unix:" + socket.string();

  const auto script = dir / "server.pa";
  std::ofstream commands(script);
  // With auth-anonymous=1 the server accepts clients without a matching cookie, so the private
  // cookie path given to them needs no copy of the server's.
  commands << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n";
  if (withNullSink) {
    commands << "load-module module-null-sink sink_name=" << kSinkName << " rate=48000 channels=2\n"
             << "set-default-sink " << kSinkName << "\n"
             << "set-default-source " << kSinkName << ".monitor\n";
  }
  // Closing flushes the script to disk; the daemon started by launch() would otherwise read a file
  // that may still be empty.
  commands.close();

  // Has to be set before launch(), which decides by it what counts as an answer.
  server->withNullSink_ = withNullSink;
  if (!server->launch(error)) return nullptr;
  return server;
}

bool PulseServer::launch(std::string* error) {
  const auto dir = folder_->path();
  const auto socket = dir / "native";
  std::error_code ignored;
  // A stale file would also satisfy the exists() check below before the new server has made its
  // own socket.
  std::filesystem::remove(socket, ignored);  // left by a server that was killed
  ServiceProcess::Options options;
  // -n: no default script; everything the server loads is in ours.
  options.argv = {"pulseaudio",        "-n",
                  "--daemonize=no",    "--system=false",
                  "--exit-idle-time=-1", "--use-pid-file=no",
                  "--realtime=no",     "--high-priority=no",
                  "--disallow-exit=yes", "--log-target=stderr",
                  "-F",                (dir / "server.pa").string()};
  options.environment = {
      {"HOME", (dir / "home").string()},
      {"XDG_CONFIG_HOME", (dir / "config").string()},
      {"XDG_RUNTIME_DIR", (dir / "xdg-runtime").string()},
      {"PULSE_RUNTIME_PATH", (dir / "runtime").string()},
      {"PULSE_STATE_PATH", (dir / "state").string()},
  };
  // Keep the server off any session bus and display of the machine.
  options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"};
  // Numbered by launch: the first writes pulseaudio-1.log, a restart pulseaudio-2.log, so the log
  // from before a kill is not overwritten.
  options.logFile = dir / ("pulseaudio-" + std::to_string(++launches_) + ".log");
  daemon_ = ServiceProcess::start(options, error);
  if (!daemon_) return false;

  const auto env = clientEnvironment();
  // The socket check spares a pactl run while there is nothing to connect to. With a null sink,
  // success of pactl is not enough: the sink has to be in the listing. Without one, an empty
  // listing counts as an answer.
  const bool answered = waitUntil(
      [&] {
        if (!std::filesystem::exists(socket)) return false;
        const auto r = runCommand({"pactl", "list", "short", "sinks"}, env, std::chrono::milliseconds(3000));
        return r.exitCode == 0 && (!withNullSink_ || r.output.find(kSinkName) != std::string::npos);
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  // After a timeout the daemon stays in daemon_, so its log can still be read, and the destructor
  // or the next restart() stops it.
  if (!answered) {
    if (error) *error = "pulseaudio did not answer: " + daemon_->logText();
    return false;
  }
  return true;
}

bool PulseServer::restart(std::string* error) {
  // Needed even if the server still runs, because launch() removes its socket file and replaces
  // daemon_.
  kill();
  return launch(error);
}

bool PulseServer::pactl(const std::vector<std::string>& arguments, std::string* error) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto r = runCommand(argv, clientEnvironment(), std::chrono::milliseconds(5000));
  if (r.exitCode != 0 && error) *error = "pactl failed: " + r.output;
  return r.exitCode == 0;
}

std::optional<std::string> PulseServer::addNullSink(const std::string& name, std::string* error) const {
  const auto r =
      runCommand({"pactl", "load-module", "module-null-sink", "sink_name=" + name, "rate=48000", "channels=2"},
                 clientEnvironment(), std::chrono::milliseconds(5000));
  // pactl prints the index of the new module and a line break: for "23\n" the first non-digit is
  // at 2, which leaves "23". Output that starts with anything but a digit leaves an empty index
  // and counts as a failure.
  std::string index = r.output.substr(0, r.output.find_first_not_of("0123456789"));
  if (r.exitCode != 0 || index.empty()) {
    if (error) *error = "pactl load-module failed: " + r.output;
    return std::nullopt;
  }
  return index;
}

std::vector<std::string> PulseServer::recordingSources() const {
  // Short listings are tab-separated: a source is "index name driver format state", a record
  // stream "index source-index client driver format".
  const auto table = [this](const char* what) {
    std::vector<std::vector<std::string>> rows;
    const auto r = runCommand({"pactl", "list", "short", what}, clientEnvironment(), std::chrono::milliseconds(3000));
    if (r.exitCode != 0) return rows;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) fields.push_back(cell);
      // Both lookups below read row[0] and row[1], so shorter lines are dropped here.
      if (fields.size() >= 2) rows.push_back(std::move(fields));
    }
    return rows;
  };
  std::map<std::string, std::string> sourceNames;
  // A source line "3, kadenzo_null.monitor, ..." is stored as "3" to its name; a record stream "7,
  // 3, ..." then finds that name through its second field.
  for (const auto& row : table("sources")) sourceNames[row[0]] = row[1];
  std::vector<std::string> out;
  for (const auto& row : table("source-outputs")) {
    const auto name = sourceNames.find(row[1]);
    // The two listings come from separate pactl runs, so a stream can refer to a source the first
    // did not have; it is then reported by index, as "#3", and not dropped.
    out.push_back(name == sourceNames.end() ? "#" + row[1] : name->second);
  }
  return out;
}

PulseServer::~PulseServer() {
  // Stopped here, before the members go, so the daemon has ended when folder_ is destroyed.
  if (daemon_) daemon_->stop();
}

void PulseServer::kill() {
  if (!daemon_) return;
  // Signalled only while it runs, since the system may give the pid of an ended process to another
  // one.
  if (daemon_->isRunning()) ::kill(daemon_->pid(), SIGKILL);
  waitUntil([this] { return !daemon_->isRunning(); }, std::chrono::seconds(10));
  // daemon_ itself is kept, so logText() can still be asked about the killed server.
  daemon_->stop();
}

std::map<std::string, std::string> PulseServer::clientEnvironment() const {
  return clientVariables(address_, folder_->path() / "client");
}

// The environment belongs to the whole process, and setenv can race with getenv on other threads:
// make and destroy this while no other thread reads it. Objects that overlap have to go in reverse
// order, or an older value is put back too early.
PulseClientEnvironment::PulseClientEnvironment(const std::string& serverAddress, const std::filesystem::path& folder)
    : variables_(clientVariables(serverAddress, folder)) {
  for (const auto& [name, value] : variables_) {
    if (const char* old = std::getenv(name.c_str())) {
      // Copied before the setenv below, which may invalidate the pointer getenv returned.
      previous_[name] = std::string(old);
    } else {
      // Remembers that the variable was absent, so the destructor removes it instead of leaving it
      // set but empty.
      previous_[name] = std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
}

PulseClientEnvironment::~PulseClientEnvironment() {
  for (const auto& [name, value] : previous_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

std::optional<std::filesystem::path> renderCorpusPiece(const std::string& name, int maxSeconds, std::string* error) {
  const std::filesystem::path source = std::filesystem::path(KADENZO_SOURCE_DIR) / "tests/data/corpus";
  // The length is part of the folder, so renders of different lengths do not replace each other:
  // 30 seconds of piece "a" is corpus-audio/first-30s/a.wav.
  const std::filesystem::path out =
      std::filesystem::path(KADENZO_BINARY_DIR) / "corpus-audio" / ("first-" + std::to_string(maxSeconds) + "s");
  const auto wav = out / (name + ".wav");
  // An empty file does not count as a finished render and is made again.
  if (std::filesystem::exists(wav) && std::filesystem::file_size(wav) > 0) return wav;

  // render.sh renders every piece next to it; a folder with just this piece lets it render one.
  TempDir staging("kadenzo-corpus");
  std::filesystem::create_directories(staging.path() / "midi");
  std::filesystem::create_symlink(source / "render.sh", staging.path() / "render.sh");
  std::filesystem::create_symlink(source / "midi" / (name + ".mid"), staging.path() / "midi" / (name + ".mid"));
  std::filesystem::create_directories(out);
  const auto r = runCommand({(staging.path() / "render.sh").string(), out.string(), std::to_string(maxSeconds)}, {},
                            std::chrono::milliseconds(120000));
  // Success of the script alone is not enough: the WAV has to be where the next call will look for
  // it.
  if (r.exitCode != 0 || !std::filesystem::exists(wav)) {
    if (error) *error = "render.sh failed: " + r.output;
    return std::nullopt;
  }
  return wav;
}

}  // namespace kadenzo::testing
