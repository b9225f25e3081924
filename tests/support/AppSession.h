#pragma once

#include <QImage>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"

namespace kadenzo::testing {

class DBusSession;
class JackMidiDump;
class JackServer;
class PulseServer;
class TempDir;
class XvfbSession;

// The real application binary (build/src/app/kadenzo, or another one given) on a desktop of the test's own: a private
// Xvfb display with openbox, a private D-Bus session bus, temporary XDG folders (the profile) and,
// when asked, a private JACK server with jack_midi_dump, a private PulseAudio server and a tray host
// (trayer). Every service is started here, waited for, and stopped by pid when the session goes.
//
// The app is started with launch() and ends with quit() (SIGTERM: the normal termination path) or
// kill(); it may be launched again on the same profile. The X11 helpers look at the display the way
// a user would see it (window titles, mapping, _NET_WM_STATE, geometry, pixels) and drive it with
// xdotool.
//
// Threads: the test's thread.
class AppSession {
 public:
  using Window = std::uint32_t;

  struct Options {
    bool jack = false;
    bool pulse = false;
    bool trayHost = false;
    // Folder holding the profile (config/ and data/); empty: a new temporary folder.
    std::filesystem::path profile;
    // Added to the app's environment (e.g. KADENZO_FEISHU_API_BASE).
    std::map<std::string, std::string> environment;
    // The application binary to run; empty: the one of this build.
    std::filesystem::path binary;
    // A command the app is started under, the app's path and arguments following it (e.g. setpriv
    // with the capabilities to drop); empty: none.
    std::vector<std::string> launcher;
    // The screen's size in pixels.
    int screenWidth = 1280;
    int screenHeight = 800;
  };

  static constexpr const char* kMainWindowTitle = "Kadenzo · 控制台";
  static constexpr const char* kPanelTitle = "Kadenzo · 悬浮窗";

  // Starts the services; none when one of them cannot start (`error` says which and why).
  static std::unique_ptr<AppSession> start(Options options, std::string* error = nullptr);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // ---- the application ----
  // Starts the app and waits (bounded) until its main window is mapped; fails when the QML engine
  // reported a problem with one of the views by then. With a JACK server running (and answering),
  // also connects jack_midi_dump to the app's MIDI port once it exists.
  bool launch(std::string* error = nullptr);
  // How long the last launch() took from starting the app until its main window was drawn and
  // (with JACK) its MIDI port was registered.
  [[nodiscard]] std::chrono::milliseconds lastLaunchTime() const { return lastLaunchTime_; }
  // SIGTERM, then waits for the exit; true when it ended by itself with status 0 in time.
  bool quit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Sends `signal` (SIGKILL by default) and reaps the process.
  void kill(int signal = 9);
  [[nodiscard]] bool isRunning();
  // Waits (bounded) until the app has ended; its exit status as from waitpid when it did.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // What the app wrote to standard output and error so far.
  [[nodiscard]] std::string appLog() const;
  // The call stacks of the app's threads (ServiceProcess::threadStacks).
  [[nodiscard]] std::string appThreads() const;
  // For a failed wait on the app's MIDI port: the JACK server's log and the app's threads.
  [[nodiscard]] std::string jackDiagnostics() const;
  // Starts another copy of the app on the same desktop, profile and services, and waits (bounded)
  // until it has ended: its exit status (as from waitpid) and what it wrote to standard output and
  // error. None when it could not start or did not end in time (it is then stopped).
  struct OtherCopy {
    int status = 0;
    std::string output;
  };
  std::optional<OtherCopy> runAnotherCopy(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  [[nodiscard]] const std::filesystem::path& configHome() const { return configHome_; }
  [[nodiscard]] const std::filesystem::path& dataHome() const { return dataHome_; }
  [[nodiscard]] std::filesystem::path settingsFile() const { return configHome_ / "kadenzo" / "settings.json"; }
  [[nodiscard]] std::filesystem::path databaseFile() const { return dataHome_ / "kadenzo" / "kadenzo.sqlite"; }

  // ---- services ----
  [[nodiscard]] const std::string& display() const;
  [[nodiscard]] JackServer* jack() const { return jack_.get(); }
  // Starts the JACK server again after jack()->kill() or stop() (the receiver went with the old
  // server; a server stopped before the launch had none) and,
  // once the app's MIDI port is back on it, connects a new jack_midi_dump to it as the user's
  // session manager would; waits (bounded) for the port. False with the reason in `error`.
  bool restartJack(std::string* error = nullptr);
  // The receiver connected to the app's MIDI port (after launch with JACK).
  [[nodiscard]] JackMidiDump* midiDump() const { return midiDump_.get(); }
  // The app's JACK MIDI port ("Kadenzo MIDI Client:<source name>").
  [[nodiscard]] std::string midiPort(const std::string& sourceName = "Kadenzo") const;
  [[nodiscard]] PulseServer* pulse() const { return pulse_.get(); }
  [[nodiscard]] DBusSession* bus() const { return bus_.get(); }
  // The environment the app runs with (display, bus, folders, servers and the extra variables);
  // for helpers that must reach the same services (players, tools).
  [[nodiscard]] std::map<std::string, std::string> environment() const;

  // ---- the display ----
  // A top-level client window whose _NET_WM_NAME (or WM_NAME) is `title`, mapped or not; waits up to
  // `timeout` for it to exist.
  std::optional<Window> findWindow(const std::string& title,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  [[nodiscard]] bool isViewable(Window window);
  // Waits (bounded) until the window is viewable (or, with `viewable` false, no longer is).
  bool waitViewable(Window window, bool viewable = true,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The atoms of the window's _NET_WM_STATE ("_NET_WM_STATE_ABOVE" …).
  [[nodiscard]] std::vector<std::string> netWmState(Window window);
  [[nodiscard]] bool hasState(Window window, const std::string& state);
  // The names of the atoms in a property of atoms ("_NET_WM_ALLOWED_ACTIONS" …).
  [[nodiscard]] std::vector<std::string> atoms(Window window, const std::string& property);
  // A property of 32-bit values (CARDINAL, WINDOW, ATOM …); empty when it is not set.
  [[nodiscard]] std::vector<std::uint32_t> cardinals(Window window, const std::string& property);
  // The window's rectangle in root coordinates (its client area, without the frame).
  [[nodiscard]] QRect geometry(Window window);
  // The window with the frame the window manager drew around it (_NET_FRAME_EXTENTS).
  [[nodiscard]] QRect frameGeometry(Window window);
  // The work area the window manager announces (_NET_WORKAREA of the first desktop): the screen
  // minus panels and docks.
  [[nodiscard]] QRect workArea();
  // Changes the screen's resolution with xrandr (smaller than at the start only).
  bool resizeScreen(int width, int height, std::string* error = nullptr);
  // Puts a dock `thickness` pixels wide along an edge of the screen, as a task bar or a launcher
  // is, and waits (bounded) until the work area leaves it out. It lives until the session ends.
  enum class Edge { left, right, top, bottom };
  bool startDock(Edge edge, int thickness);
  bool startBottomDock(int height) { return startDock(Edge::bottom, height); }
  // Stops or continues the window manager (see XvfbSession::freezeWindowManager), or the app (an
  // app busy for a moment, as on a loaded machine; the events sent meanwhile wait for it).
  void freezeWindowManager(bool frozen);
  void freezeApp(bool frozen);
  // Waits (bounded) until `condition` holds for the window's geometry.
  bool waitGeometry(Window window, const std::function<bool(const QRect&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The window manager's active window (_NET_ACTIVE_WINDOW), and the X input focus.
  [[nodiscard]] std::optional<Window> activeWindow();
  [[nodiscard]] Window inputFocus();
  // The pixels of the screen inside `rect` (root coordinates).
  [[nodiscard]] QImage capture(const QRect& rect);
  [[nodiscard]] QImage capture(Window window) { return capture(geometry(window)); }
  // Grabs Super+Alt+<letter> on the root window for the test's own connection (another client
  // holding the combination); Super and Alt are Mod4 and Mod1 as in Xvfb's default keymap.
  bool grabSuperAlt(char letter);
  // Asks the window manager to start moving the window from the keyboard, as a window menu's
  // "Move" does (_NET_WM_MOVERESIZE_MOVE_KEYBOARD): arrow keys then move it, Return ends the move.
  void startKeyboardMove(Window window);
  // Asks the window to close, as its title bar's close button does (WM_DELETE_WINDOW).
  void closeWindow(Window window);
  // The window's WM_CLASS: its instance name and its class name (empty when it has none).
  [[nodiscard]] std::vector<std::string> wmClass(Window window);
  // Client windows whose WM_CLASS contains `text`, below `ancestor` (the root when none).
  [[nodiscard]] std::vector<Window> windowsOfClass(const std::string& text, std::optional<Window> ancestor = std::nullopt);
  // Runs xdotool with these arguments on the display.
  CommandResult xdotool(const std::vector<std::string>& arguments);
  // Starts another X client that takes the focus (a plain window titled `title`); it lives until
  // the session ends. Returns its window.
  std::optional<Window> startFocusHolder(const std::string& title = "focus-holder");
  // How many key presses a window of startFocusHolder() has received so far.
  [[nodiscard]] int keyPressesReceived(Window holder);
  // Asks the window manager to activate the window, as a pager or a task bar does, and waits
  // (bounded) until it is the active window; false when it did not become it.
  bool activate(Window window);

 private:
  AppSession() = default;
  struct X;
  [[nodiscard]] ServiceProcess::Options appOptions(const std::string& logName) const;

  Options options_;
  std::unique_ptr<TempDir> folder_;
  std::filesystem::path configHome_;
  std::filesystem::path dataHome_;
  std::unique_ptr<XvfbSession> xvfb_;
  std::unique_ptr<DBusSession> bus_;
  std::unique_ptr<JackServer> jack_;
  std::unique_ptr<PulseServer> pulse_;
  std::unique_ptr<ServiceProcess> trayHost_;
  std::unique_ptr<ServiceProcess> app_;
  std::unique_ptr<JackMidiDump> midiDump_;
  std::vector<std::unique_ptr<ServiceProcess>> helpers_;
  std::unique_ptr<X> x_;
  int launches_ = 0;
  std::chrono::milliseconds lastLaunchTime_{0};
};

}  // namespace kadenzo::testing
