#include "support/XvfbSession.h"

#include <csignal>
#include <fstream>
#include <map>
#include <vector>

namespace kadenzo::testing {

std::unique_ptr<XvfbSession> XvfbSession::start(std::string* error, int width, int height) {
  std::unique_ptr<XvfbSession> session(new XvfbSession());
  session->folder_ = std::make_unique<TempDir>("kadenzo-xvfb");
  const auto dir = session->folder_->path();
  const auto displayFile = dir / "display";

  // Xvfb writes the display number it chose to the descriptor given with -displayfd once it
  // accepts connections; the shell hands it a file for that.
  ServiceProcess::Options options;
  // -noreset: the server keeps its state (modes made with xrandr too) when its last client goes.
  options.argv = {"sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 \"$1\"x24 3>\"$0\"",
                  displayFile.string(), std::to_string(width) + "x" + std::to_string(height)};
  options.logFile = dir / "xvfb.log";
  session->server_ = ServiceProcess::start(options, error);
  if (!session->server_) return nullptr;

  std::string number;
  const bool up = waitUntil(
      [&] {
        std::ifstream in(displayFile);
        std::string line;
        if (!std::getline(in, line) || line.empty() || in.eof()) return false;  // a whole line only
        number = line;
        return true;
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(20));
  if (!up) {
    if (error) *error = "Xvfb did not come up: " + session->server_->logText();
    return nullptr;
  }
  session->display_ = ":" + number;
  return session;
}

bool XvfbSession::startWindowManager(std::string* error) {
  const auto dir = folder_->path();
  ServiceProcess::Options options;
  options.argv = {"openbox", "--sm-disable"};
  options.environment = {{"DISPLAY", display_}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
  options.logFile = dir / "openbox.log";
  windowManager_ = ServiceProcess::start(options, error);
  if (!windowManager_) return false;
  // A window manager that follows the desktop conventions announces itself on the root window.
  const bool managing = waitUntil(
      [&] {
        const auto r = runCommand({"xprop", "-root", "-display", display_, "_NET_SUPPORTING_WM_CHECK"}, {},
                                  std::chrono::milliseconds(2000));
        return r.exitCode == 0 && r.output.find("window id") != std::string::npos;
      },
      std::chrono::milliseconds(15000), std::chrono::milliseconds(50));
  if (!managing && error) *error = "openbox did not take over the display: " + windowManager_->logText();
  return managing;
}

bool XvfbSession::resizeScreen(int width, int height, std::string* error) {
  const std::map<std::string, std::string> env{{"DISPLAY", display_}};
  constexpr std::chrono::milliseconds kTimeout(5000);
  // The output is the first word of the line "<output> connected <geometry> …".
  const auto query = runCommand({"xrandr", "--query"}, env, kTimeout);
  const auto connected = query.output.find(" connected");
  if (query.exitCode != 0 || connected == std::string::npos) {
    if (error) *error = "xrandr finds no output: " + query.output;
    return false;
  }
  const auto lineStart = query.output.rfind('\n', connected) + 1;  // 0 on the first line
  const std::string output = query.output.substr(lineStart, connected - lineStart);
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  const std::string mode = "kadenzo-" + w + "x" + h;
  // Xvfb takes any timings: only the size matters. Making a mode or adding it again fails harmlessly.
  runCommand({"xrandr", "--newmode", mode, "60", w, w, w, w, h, h, h, h}, env, kTimeout);
  runCommand({"xrandr", "--addmode", output, mode}, env, kTimeout);
  const auto set = runCommand({"xrandr", "--output", output, "--mode", mode}, env, kTimeout);
  if (set.exitCode != 0 && error) *error = "xrandr --output " + output + " --mode " + mode + ": " + set.output;
  return set.exitCode == 0;
}

void XvfbSession::exportDisplay() {
  if (!exported_) exported_.emplace("DISPLAY", display_);
}

void XvfbSession::freezeWindowManager(bool frozen) {
  if (windowManager_ && windowManager_->isRunning()) ::kill(windowManager_->pid(), frozen ? SIGSTOP : SIGCONT);
}

XvfbSession::~XvfbSession() {
  exported_.reset();
  if (windowManager_) windowManager_->stop();
  if (server_) server_->stop();
}

}  // namespace kadenzo::testing
