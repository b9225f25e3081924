/*
 * Makes tagged audio files with sox, and runs an mpv process that tests query and steer through
 * playerctl. MpvPlayer::start() finds the plug-in, builds the command line and environment, and
 * hands the running process to the new object. From then on each query or command is a playerctl
 * run of its own that reaches the player through the stored bus address, so that bus has to stay
 * up as long as the player is used. No playback state is kept here: title() asks afresh on each
 * call.
 */
#include "support/MpvPlayer.h"

#include "support/DBusSession.h"

namespace kadenzo::testing {

std::optional<std::filesystem::path> mpvMprisPlugin() {
  for (const char* candidate : {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so",
                                "/usr/lib/x86_64-linux-gnu/mpv/scripts/mpris.so"}) {
    if (std::filesystem::exists(candidate)) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

bool makeTaggedTrack(const std::filesystem::path& file, const std::string& title, const std::string& artist,
                     std::string* error) {
  // -n means no input file: synth makes 60 seconds of a 440 Hz sine, and vol 0.05 scales it to a
  // twentieth of its amplitude. sox picks the output format from the extension of `file`.
  const auto r = runCommand({"sox", "-n", "-r", "44100", "-c", "2", "--add-comment", "TITLE=" + title,
                             "--add-comment", "ARTIST=" + artist, file.string(), "synth", "60", "sine", "440",
                             "vol", "0.05"});
  if (r.exitCode == 0) return true;
  if (error) *error = "sox failed: " + r.output;
  return false;
}

bool makeTaggedTrackFrom(const std::filesystem::path& source, const std::filesystem::path& file,
                         const std::string& title, const std::string& artist, std::string* error) {
  const auto r = runCommand({"sox", source.string(), "--add-comment", "TITLE=" + title, "--add-comment",
                             "ARTIST=" + artist, file.string()});
  if (r.exitCode == 0) return true;
  if (error) *error = "sox failed: " + r.output;
  return false;
}

std::unique_ptr<MpvPlayer> MpvPlayer::start(const DBusSession& bus, const std::filesystem::path& folder,
                                            const std::filesystem::path& file, std::string* error,
                                            const std::map<std::string, std::string>& soundServer) {
  const auto plugin = mpvMprisPlugin();
  if (!plugin) {
    if (error) *error = "the mpv-mpris package is missing";
    return nullptr;
  }
  ServiceProcess::Options options;
  // --idle=yes keeps mpv running when nothing is loaded, so a "stop" sent through control() ends
  // playback but not the process.
  options.argv = {"mpv",        "--no-config",      "--script=" + plugin->string(),
                  "--no-video", soundServer.empty() ? "--ao=null" : "--ao=pulse",
                  "--idle=yes", "--loop-file=inf",  "--no-terminal", file.string()};
  options.environment = soundServer;
  // Set after soundServer is copied in, so these three win over entries of the same name.
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  options.environment["HOME"] = folder.string();
  options.environment["XDG_CONFIG_HOME"] = (folder / "config").string();
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.logFile = folder / "mpv.log";
  auto process = ServiceProcess::start(options, error);
  if (!process) return nullptr;
  return std::unique_ptr<MpvPlayer>(new MpvPlayer(bus.address(), std::move(process)));
}

std::string MpvPlayer::title() const {
  const auto r = runCommand({"playerctl", "--player=mpv", "metadata", "title"},
                            {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, std::chrono::seconds(10));
  // A failed run, such as one before the player has joined the bus, reads as no title, so
  // waitForTitle() simply polls again.
  if (r.exitCode != 0) return {};
  std::string title = r.output;
  while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
  return title;
}

bool MpvPlayer::waitForTitle(const std::string& title, std::chrono::milliseconds timeout) const {
  // An empty `title` also matches a failed query, so waiting for one does not prove that the
  // player is up.
  return waitUntil([&] { return this->title() == title; }, timeout, std::chrono::milliseconds(50));
}

bool MpvPlayer::control(const std::vector<std::string>& args, std::string* error) const {
  std::vector<std::string> argv = {"playerctl", "--player=mpv"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = runCommand(argv, {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, std::chrono::seconds(10));
  if (r.exitCode == 0) return true;
  if (error) *error = "playerctl failed: " + r.output;
  return false;
}

}  // namespace kadenzo::testing
