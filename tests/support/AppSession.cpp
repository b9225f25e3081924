/*
 * Runs the application in a desktop of its own and looks at it from outside, as another client
 * would. start() brings up the X server with its window manager, the D-Bus session bus and, if
 * asked, JACK, PulseAudio and a tray host; launch() then starts the application with environment()
 * and returns once it is ready for use. The window functions share the xcb connection in x_, and
 * the process functions act on app_, which launch() replaces. Waiting is done by polling with a
 * time limit, so a condition that does not come true ends in false or an empty result.
 */
#include "support/AppSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QMargins>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "support/BuildPaths.h"
#include "support/DBusSession.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/XvfbSession.h"

namespace kadenzo::testing {

namespace {

// xcb hands out replies, errors and events allocated with malloc, and the caller must free them.
// Reply does so, and is empty when a request failed, for instance on a window that is gone.
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

}  // namespace

// The test's own connection to the display.
struct AppSession::X {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  std::map<std::string, xcb_atom_t> atoms;
  std::vector<xcb_window_t> ownWindows;
  // Key presses the focus holders received, by window (counted as their events are read).
  std::map<xcb_window_t, int> keyPresses;

  // Closing the connection also makes the server destroy the windows created through it and drop
  // its key grabs.
  ~X() {
    if (c) xcb_disconnect(c);
  }

  // The 0 passed as only_if_exists makes the server create an atom it does not know yet. Answers
  // are kept, which saves a round trip when the name is used again.
  xcb_atom_t atom(const std::string& name) {
    if (const auto it = atoms.find(name); it != atoms.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    atoms[name] = a;
    return a;
  }

  std::string atomName(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
  }

  // The raw bytes of a property; none when it is not set.
  std::optional<std::string> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type = XCB_ATOM_ANY) {
    // The length is counted in 4-byte units, so up to 4 MiB are read and a longer value would be
    // cut off. Type XCB_ATOM_NONE in the reply means that the window has no such property.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1 << 20), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

  // For properties of format 32, whose items arrive as 4 bytes each. They are copied because a
  // text buffer need not be aligned for 32-bit access. A missing property gives an empty list.
  std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop) {
    std::vector<std::uint32_t> out;
    if (const auto bytes = property(w, prop)) {
      out.resize(bytes->size() / 4);
      std::memcpy(out.data(), bytes->data(), out.size() * 4);
    }
    return out;
  }

  // The UTF-8 name comes first, since WM_NAME may be in another encoding. The windows of
  // startFocusHolder() set only WM_NAME themselves.
  std::string title(xcb_window_t w) {
    if (auto name = property(w, atom("_NET_WM_NAME"))) return *name;
    if (auto name = property(w, XCB_ATOM_WM_NAME)) return *name;
    return {};
  }

  std::vector<xcb_window_t> children(xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!reply) return {};
    const xcb_window_t* list = xcb_query_tree_children(reply.get());
    return {list, list + xcb_query_tree_children_length(reply.get())};
  }

  // Depth-first search below `w` (frames of the window manager hold the clients).
  std::optional<xcb_window_t> findByTitle(xcb_window_t w, const std::string& wanted, int depth) {
    for (const xcb_window_t child : children(w)) {
      // WM_CLASS is required besides the title, so that a window which merely carries the same
      // text, such as a frame, is passed over. A depth of 3 searches four levels below the
      // starting window.
      if (title(child) == wanted && property(child, XCB_ATOM_WM_CLASS)) return child;
      if (depth > 0) {
        if (auto found = findByTitle(child, wanted, depth - 1)) return found;
      }
    }
    return std::nullopt;
  }
};

// Servers come before their clients: environment() reads the display and the bus address, so both
// must exist before the tray host or the application starts. On failure the half-built session is
// destroyed on return, and the destructor copes with the parts that are still empty.
std::unique_ptr<AppSession> AppSession::start(Options options, std::string* error) {
  std::unique_ptr<AppSession> session(new AppSession());
  session->options_ = std::move(options);
  session->folder_ = std::make_unique<TempDir>("kadenzo-app");
  // A profile given by the caller is used in place, so another session can be started on the same
  // settings and data.
  const auto profile = session->options_.profile.empty() ? session->folder_->path() / "profile" : session->options_.profile;
  session->configHome_ = profile / "config";
  session->dataHome_ = profile / "data";
  std::filesystem::create_directories(session->configHome_);
  std::filesystem::create_directories(session->dataHome_);

  std::string why;
  session->xvfb_ = XvfbSession::start(&why, session->options_.screenWidth, session->options_.screenHeight);
  if (!session->xvfb_ || !session->xvfb_->startWindowManager(&why)) {
    if (error) *error = "Xvfb/openbox: " + why;
    return nullptr;
  }
  session->bus_ = DBusSession::start(&why);
  if (!session->bus_) {
    if (error) *error = "D-Bus session bus: " + why;
    return nullptr;
  }
  if (session->options_.jack) {
    session->jack_ = JackServer::start(&why);
    if (!session->jack_) {
      if (error) *error = "JACK: " + why;
      return nullptr;
    }
  }
  if (session->options_.pulse) {
    session->pulse_ = PulseServer::start(&why);
    if (!session->pulse_) {
      if (error) *error = "PulseAudio: " + why;
      return nullptr;
    }
  }

  session->x_ = std::make_unique<X>();
  int screenNumber = 0;
  session->x_->c = xcb_connect(session->display().c_str(), &screenNumber);
  // xcb_connect returns a connection object even when it fails, so the error state has to be asked
  // for.
  if (xcb_connection_has_error(session->x_->c) != 0) {
    if (error) *error = "cannot connect to " + session->display();
    return nullptr;
  }
  session->x_->screen = xcb_setup_roots_iterator(xcb_get_setup(session->x_->c)).data;

  if (session->options_.trayHost) {
    ServiceProcess::Options tray;
    tray.argv = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                 "--heighttype", "pixel", "--height", "24", "--SetDockType", "true", "--transparent", "false"};
    tray.environment = session->environment();
    tray.logFile = session->folder_->path() / "trayer.log";
    session->trayHost_ = ServiceProcess::start(tray, &why);
    if (!session->trayHost_) {
      if (error) *error = "trayer: " + why;
      return nullptr;
    }
    // The tray host announces itself by owning the system tray selection.
    const xcb_atom_t selection = session->x_->atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    // The selection's name ends in the screen number, _NET_SYSTEM_TRAY_S0 for screen 0. Waiting
    // for its owner ensures that the application finds a tray when it starts.
    const bool owned = waitUntil(
        [&] {
          Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
              session->x_->c, xcb_get_selection_owner(session->x_->c, selection), nullptr));
          return reply && reply->owner != XCB_NONE;
        },
        std::chrono::seconds(10));
    if (!owned) {
      if (error) *error = "trayer did not take the system tray: " + session->trayHost_->logText();
      return nullptr;
    }
  }
  return session;
}

// The application goes while its servers still run, the clients of JACK and of the display follow,
// and the X server ends last.
AppSession::~AppSession() {
  if (app_) app_->stop();
  midiDump_.reset();
  helpers_.clear();
  x_.reset();
  trayHost_.reset();
  pulse_.reset();
  jack_.reset();
  bus_.reset();
  xvfb_.reset();
}

const std::string& AppSession::display() const { return xvfb_->display(); }

// Later entries replace earlier ones, so the options' environment has the last word here. The
// folders are made on the way, because a runtime folder must exist and be open to its owner alone.
std::map<std::string, std::string> AppSession::environment() const {
  std::map<std::string, std::string> env{
      {"DISPLAY", display()},
      {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
      {"XDG_CONFIG_HOME", configHome_.string()},
      {"XDG_DATA_HOME", dataHome_.string()},
      {"XDG_RUNTIME_DIR", (folder_->path() / "runtime").string()},
      {"HOME", (folder_->path() / "home").string()},
      {"QT_QUICK_BACKEND", "software"},
  };
  std::filesystem::create_directories(folder_->path() / "runtime");
  std::filesystem::permissions(folder_->path() / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::filesystem::create_directories(folder_->path() / "home");
  if (jack_) env["JACK_DEFAULT_SERVER"] = jack_->name();
  // Keeps the JACK library from starting a server of its own when the session's one is down.
  if (jack_) env["JACK_NO_START_SERVER"] = "1";
  if (pulse_) {
    for (const auto& [name, value] : pulse_->clientEnvironment()) env[name] = value;
  }
  for (const auto& [name, value] : options_.environment) env[name] = value;
  return env;
}

std::string AppSession::midiPort(const std::string& sourceName) const { return "Kadenzo MIDI Client:" + sourceName; }

// The launcher's words, if any, come first and the binary follows as their last argument; with an
// empty launcher the binary is run directly.
ServiceProcess::Options AppSession::appOptions(const std::string& logName) const {
  ServiceProcess::Options options;
  options.argv = options_.launcher;
  options.argv.push_back(options_.binary.empty() ? std::string(KADENZO_BINARY_DIR) + "/src/app/kadenzo"
                                                 : options_.binary.string());
  options.environment = environment();
  // Without a session bus of the machine's own, never the test's: no inherited audio/bus settings.
  options.unsetEnvironment = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  // Names a socket that is not created here, so that the application finds no PulseAudio server
  // instead of the machine's. Being set after environment(), it also replaces a value from the
  // options.
  if (!pulse_) options.environment["PULSE_SERVER"] = "unix:" + (folder_->path() / "no-pulse").string();
  options.logFile = folder_->path() / logName;
  return options;
}

// Empty both when the copy cannot start and when it is still running at the end of the timeout.
// The counter is shared with launch(), so logs can be app-1.log, other-2.log, app-3.log.
std::optional<AppSession::OtherCopy> AppSession::runAnotherCopy(std::chrono::milliseconds timeout) {
  auto other = ServiceProcess::start(appOptions("other-" + std::to_string(++launches_) + ".log"));
  if (!other) return std::nullopt;
  if (!waitUntil([&] { return !other->isRunning(); }, timeout, std::chrono::milliseconds(10))) return std::nullopt;
  return OtherCopy{other->exitStatus().value_or(-1), other->logText()};
}

// Returns true only when the main window is on screen and drawn, the log shows no problem in the
// views and, if JACK answers, the MIDI port exists and a receiver is connected to it. When a later
// step fails, the process stays in app_, so appLog() can still be read.
bool AppSession::launch(std::string* error) {
  if (app_ && app_->isRunning()) {
    if (error) *error = "the app is already running";
    return false;
  }
  std::string why;
  const auto started = std::chrono::steady_clock::now();
  app_ = ServiceProcess::start(appOptions("app-" + std::to_string(++launches_) + ".log"), &why);
  if (!app_) {
    if (error) *error = "cannot start the app: " + why;
    return false;
  }
  std::optional<Window> main;
  // The outcome is read from main and isRunning() below. An application that ends early also ends
  // the wait, so a crash is reported at once and not after 20 seconds.
  waitUntil(
      [&] {
        main = x_->findByTitle(x_->screen->root, kMainWindowTitle, 3);
        return main || !app_->isRunning();
      },
      std::chrono::seconds(20), std::chrono::milliseconds(25));
  if (!main && !app_->isRunning()) {
    if (error) *error = "the app ended before its main window appeared (wait status " +
                        std::to_string(app_->exitStatus().value_or(-1)) + "); app log:\n" + appLog();
    return false;
  }
  // A window can be found by its title before it is mapped, hence the separate wait.
  if (!main || !waitViewable(*main, true, std::chrono::seconds(20))) {
    if (error) *error = "the main window did not appear; app log:\n" + appLog();
    return false;
  }
  // Mapped is not yet drawn: under load the views may still be loading, and a click then goes
  // nowhere. The first frame of the main window comes after the start-up's views are built.
  if (!waitUntil([&] { return appLog().find("main window drawn") != std::string::npos; }, std::chrono::seconds(20))) {
    if (error) *error = "the main window was not drawn; app log:\n" + appLog();
    return false;
  }
  // The views load without a warning of the QML engine (an error leaves a window empty).
  if (appLog().find("qrc:/Kadenzo/") != std::string::npos) {
    if (error) *error = "the views report problems; app log:\n" + appLog();
    return false;
  }
  if (jack_ && jack_->isAnswering() && !jack_->waitForPort(midiPort(), true, &why)) {
    if (error) *error = "the app's MIDI port did not appear: " + why + "\napp log:\n" + appLog() + jackDiagnostics();
    return false;
  }
  // Taken before the receiver is attached, so the figure leaves out the time that the test's own
  // tool needs.
  lastLaunchTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (jack_ && jack_->isAnswering()) {
    midiDump_ = JackMidiDump::connectedTo(*jack_, midiPort(), "dump" + std::to_string(launches_), &why);
    if (!midiDump_) {
      if (error) *error = "jack_midi_dump: " + why;
      return false;
    }
  }
  return true;
}

// The receiver is dropped first because it is a client of the server that is about to go. The
// application is not restarted: success means that a receiver could be connected to its port on
// the new server.
bool AppSession::restartJack(std::string* error) {
  midiDump_.reset();
  if (!jack_) {
    if (error) *error = "the session has no JACK server";
    return false;
  }
  std::string why;
  if (!jack_->restart(&why)) {
    if (error) *error = "jackd did not start again: " + why;
    return false;
  }
  midiDump_ = JackMidiDump::connectedTo(*jack_, midiPort(), "dump-again" + std::to_string(launches_), &why);
  if (!midiDump_) {
    if (error) *error = "no receiver on the app's MIDI port: " + why + "\napp log:\n" + appLog() + jackDiagnostics();
    return false;
  }
  return true;
}

// True only for an exit with status 0 after SIGTERM. Death by a signal gives false, and so does a
// timeout, which leaves the application running.
bool AppSession::quit(std::chrono::milliseconds timeout) {
  if (!app_) return false;
  ::kill(app_->pid(), SIGTERM);
  const auto status = waitForExit(timeout);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Waits up to 10 seconds for the end, because launch() refuses to start while the old process is
// running. ::kill is the system call, which this method's name hides inside the class.
void AppSession::kill(int signalNumber) {
  if (!app_ || !app_->isRunning()) return;
  ::kill(app_->pid(), signalNumber);
  waitForExit(std::chrono::seconds(10));
}

bool AppSession::isRunning() { return app_ && app_->isRunning(); }

// The raw wait status, to be decoded with WIFEXITED and the like, as quit() does; empty when
// nothing was launched or the time ran out.
std::optional<int> AppSession::waitForExit(std::chrono::milliseconds timeout) {
  if (!app_) return std::nullopt;
  if (!waitUntil([this] { return !app_->isRunning(); }, timeout, std::chrono::milliseconds(10))) return std::nullopt;
  return app_->exitStatus();
}

std::string AppSession::appLog() const { return app_ ? app_->logText() : std::string(); }

std::string AppSession::appThreads() const { return app_ ? app_->threadStacks() : std::string(); }

std::string AppSession::jackDiagnostics() const {
  return "\njackd log:\n" + (jack_ ? jack_->logText() : std::string()) + "\nthe app's threads:\n" + appThreads();
}

std::optional<AppSession::Window> AppSession::findWindow(const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<Window> found;
  waitUntil(
      [&] {
        found = x_->findByTitle(x_->screen->root, title, 3);
        return found.has_value();
      },
      timeout, std::chrono::milliseconds(25));
  return found;
}

// Viewable is more than mapped: the parents must be mapped too. A window that no longer exists
// counts as not viewable, so waitViewable() with false also accepts a destroyed one.
bool AppSession::isViewable(Window window) {
  Reply<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, window), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool AppSession::waitViewable(Window window, bool viewable, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return isViewable(window) == viewable; }, timeout, std::chrono::milliseconds(20));
}

std::vector<std::string> AppSession::netWmState(Window window) { return atoms(window, "_NET_WM_STATE"); }

// Atoms are 32-bit numbers, so the reader for cardinals serves here too.
std::vector<std::string> AppSession::atoms(Window window, const std::string& property) {
  std::vector<std::string> out;
  for (const std::uint32_t a : x_->cardinals(window, x_->atom(property))) out.push_back(x_->atomName(a));
  return out;
}

bool AppSession::hasState(Window window, const std::string& state) {
  const auto states = netWmState(window);
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::vector<std::uint32_t> AppSession::cardinals(Window window, const std::string& property) {
  return x_->cardinals(window, x_->atom(property));
}

// GetGeometry gives the position relative to the parent, which may be the window manager's frame,
// so the window's own origin is translated to the root. A window that is gone gives an empty
// rectangle.
QRect AppSession::geometry(Window window) {
  Reply<xcb_get_geometry_reply_t> geometryReply(xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, window), nullptr));
  if (!geometryReply) return {};
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      x_->c, xcb_translate_coordinates(x_->c, window, x_->screen->root, 0, 0), nullptr));
  if (!origin) return {};
  return QRect(origin->dst_x, origin->dst_y, geometryReply->width, geometryReply->height);
}

QRect AppSession::frameGeometry(Window window) {
  const QRect client = geometry(window);
  const auto extents = x_->cardinals(window, x_->atom("_NET_FRAME_EXTENTS"));  // left, right, top, bottom
  if (extents.size() != 4) return client;
  // Extents come as left, right, top, bottom but QMargins takes left, top, right, bottom, hence
  // the indexes 0, 2, 1, 3. A client of 400 x 300 at (100, 120) with extents 1, 1, 20, 5 gives 402
  // x 325 at (99, 100).
  return client.marginsAdded(QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                                      static_cast<int>(extents[1]), static_cast<int>(extents[3])));
}

QRect AppSession::workArea() {
  const auto area = x_->cardinals(x_->screen->root, x_->atom("_NET_WORKAREA"));
  // The property holds four numbers for each desktop; the first four, those of desktop 0, are
  // used.
  if (area.size() < 4) return {};
  const auto at = [&](std::size_t i) { return static_cast<int>(area[i]); };
  return QRect(at(0), at(1), at(2), at(3));
}

bool AppSession::resizeScreen(int width, int height, std::string* error) {
  return xvfb_->resizeScreen(width, height, error);
}

void AppSession::freezeWindowManager(bool frozen) { xvfb_->freezeWindowManager(frozen); }

// SIGSTOP cannot be caught: the process stops answering but keeps its windows and connections
// until SIGCONT.
void AppSession::freezeApp(bool frozen) {
  if (app_ && app_->isRunning()) ::kill(app_->pid(), frozen ? SIGSTOP : SIGCONT);
}

// Puts a dock window at one edge and returns true once the window manager has taken its space out
// of the work area. The position comes from the screen size in the session's options.
bool AppSession::startDock(Edge edge, int thickness) {
  xcb_connection_t* c = x_->c;
  const int width = options_.screenWidth;
  const int height = options_.screenHeight;
  QRect dock;
  // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the start and end of each along its edge.
  std::uint32_t strut[12] = {};
  // index is the edge in the order above; its range starts at 0 and ends at last. A right dock of
  // 40 on a screen 800 high sets strut[1] = 40 and strut[7] = 799, leaving strut[6] at 0.
  const auto along = [&](int index, int last) {
    strut[index] = static_cast<std::uint32_t>(thickness);
    strut[4 + 2 * index + 1] = static_cast<std::uint32_t>(last);
  };
  switch (edge) {
    case Edge::left: dock = QRect(0, 0, thickness, height); along(0, height - 1); break;
    case Edge::right: dock = QRect(width - thickness, 0, thickness, height); along(1, height - 1); break;
    case Edge::top: dock = QRect(0, 0, width, thickness); along(2, width - 1); break;
    case Edge::bottom: dock = QRect(0, height - thickness, width, thickness); along(3, width - 1); break;
  }
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {x_->screen->black_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x_->screen->root, static_cast<std::int16_t>(dock.x()),
                    static_cast<std::int16_t>(dock.y()), static_cast<std::uint16_t>(dock.width()),
                    static_cast<std::uint16_t>(dock.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x_->screen->root_visual,
                    XCB_CW_BACK_PIXEL, values);
  const xcb_atom_t type = x_->atom("_NET_WM_WINDOW_TYPE_DOCK");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x_->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x_->atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                      strut);
  x_->ownWindows.push_back(window);
  // A window mapped while the window manager is still starting can be left unmanaged (no strut
  // taken into account): it is mapped again until the work area leaves the dock out.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Mapping a mapped window does nothing, so it is unmapped first to make the window manager see
    // a new request.
    xcb_unmap_window(c, window);
    xcb_map_window(c, window);
    xcb_flush(c);
    // An empty work area means that the property could not be read; as it intersects nothing, it
    // would otherwise pass for success.
    if (waitUntil([&] { return !workArea().isEmpty() && !workArea().intersects(dock); }, std::chrono::seconds(1))) {
      return true;
    }
  }
  return false;
}

// condition is also called with an empty rectangle when the window cannot be read.
bool AppSession::waitGeometry(Window window, const std::function<bool(const QRect&)>& condition,
                              std::chrono::milliseconds timeout) {
  return waitUntil([&] { return condition(geometry(window)); }, timeout, std::chrono::milliseconds(20));
}

std::optional<AppSession::Window> AppSession::activeWindow() {
  const auto values = x_->cardinals(x_->screen->root, x_->atom("_NET_ACTIVE_WINDOW"));
  if (values.empty() || values.front() == 0) return std::nullopt;
  return values.front();
}

// Asks the X server and not the window manager, so the answer can differ from activeWindow().
AppSession::Window AppSession::inputFocus() {
  Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(x_->c, xcb_get_input_focus(x_->c), nullptr));
  return reply ? reply->focus : XCB_NONE;
}

// Copies a part of the screen as it is shown, with whatever lies on top there. The rectangle must
// lie within the screen, else the server refuses and the image is empty.
QImage AppSession::capture(const QRect& rect) {
  if (rect.isEmpty()) return {};
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      x_->c,
      xcb_get_image(x_->c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->screen->root, static_cast<std::int16_t>(rect.x()),
                    static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                    static_cast<std::uint16_t>(rect.height()), 0xFFFFFFFFu),
      nullptr));
  // The QImage below reads 4 bytes per pixel without padding between rows; other depths and
  // shorter replies are refused, so that nothing is read past the buffer.
  if (!reply || reply->depth != 24) return {};
  const auto* data = xcb_get_image_data(reply.get());
  const int length = xcb_get_image_data_length(reply.get());
  if (length < rect.width() * rect.height() * 4) return {};
  QImage image(data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32);
  // image only points into the reply's memory, which is freed on return; copy() makes one that
  // owns its pixels.
  return image.copy();
}

// Takes Super+Alt+letter on the root window for the test's own connection, so that another
// client's grab of the same combination fails. The letter is compared with the key's unshifted
// symbol, which for a Latin letter is the lower-case character code. False when no key has it or a
// grab is refused.
bool AppSession::grabSuperAlt(char letter) {
  xcb_connection_t* c = x_->c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const auto first = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> map(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
  if (!map) return false;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int perCode = map->keysyms_per_keycode;
  bool grabbed = false;
  for (int i = 0; i < count; ++i) {
    if (syms[i * perCode] != static_cast<xcb_keysym_t>(letter)) continue;
    const auto code = static_cast<xcb_keycode_t>(first + i);
    constexpr std::uint16_t kLock = XCB_MOD_MASK_LOCK;
    constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
    // A grab matches its modifiers exactly, so each key code needs four: without locks, with Caps
    // Lock, with Num Lock and with both.
    for (const std::uint16_t locks : {std::uint16_t{0}, kLock, kNumLock, static_cast<std::uint16_t>(kLock | kNumLock)}) {
      const auto cookie = xcb_grab_key_checked(c, 1, x_->screen->root,
                                               static_cast<std::uint16_t>(XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | locks), code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* failure = xcb_request_check(c, cookie)) {
        std::free(failure);
        return false;
      }
    }
    grabbed = true;
  }
  xcb_flush(c);
  return grabbed;
}

// Asks the window manager, through the root window, to begin a move steered by keys, and returns
// without waiting for it. The pointer position and button fields stay 0.
void AppSession::startKeyboardMove(Window window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x_->atom("_NET_WM_MOVERESIZE");
  constexpr std::uint32_t kMoveKeyboard = 10;
  constexpr std::uint32_t kNormalApplication = 1;
  event.data.data32[2] = kMoveKeyboard;
  event.data.data32[4] = kNormalApplication;
  xcb_send_event(x_->c, 0, x_->screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x_->c);
}

// Asks the window to close, as its close button would. With an empty event mask the message goes
// to the client that created the window, which decides what to do; nothing is waited for here.
void AppSession::closeWindow(Window window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x_->atom("WM_PROTOCOLS");
  event.data.data32[0] = x_->atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x_->c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(x_->c);
}

std::vector<std::string> AppSession::wmClass(Window window) {
  std::vector<std::string> names;
  const auto bytes = x_->property(window, XCB_ATOM_WM_CLASS);
  if (!bytes) return names;
  // Two texts, each ended by a NUL.
  std::size_t start = 0;
  while (start < bytes->size()) {
    // In the 25 bytes of focus-holder and FocusHolder the NULs are at 12 and 24, so start goes 0,
    // 13, 25. If the last NUL is missing, find() gives npos and min() limits the text to the end.
    const std::size_t end = std::min(bytes->find('\0', start), bytes->size());
    names.push_back(bytes->substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Finds the text anywhere in the raw WM_CLASS bytes, so either of its two names will do, with case
// respected. Seven levels are searched, and the ancestor itself is not tested.
std::vector<AppSession::Window> AppSession::windowsOfClass(const std::string& text, std::optional<Window> ancestor) {
  std::vector<Window> out;
  std::function<void(xcb_window_t, int)> visit = [&](xcb_window_t w, int depth) {
    for (const xcb_window_t child : x_->children(w)) {
      if (const auto cls = x_->property(child, XCB_ATOM_WM_CLASS); cls && cls->find(text) != std::string::npos) {
        out.push_back(child);
      }
      if (depth > 0) visit(child, depth - 1);
    }
  };
  visit(ancestor.value_or(x_->screen->root), 6);
  return out;
}

CommandResult AppSession::xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, {{"DISPLAY", display()}}, std::chrono::seconds(20));
}

// Opens a window of the test's own that asks for the focus and selects key presses, which
// keyPressesReceived() counts. It gets a WM_CLASS because findWindow() ignores windows without
// one.
std::optional<AppSession::Window> AppSession::startFocusHolder(const std::string& title) {
  xcb_connection_t* c = x_->c;
  const xcb_window_t window = xcb_generate_id(c);
  // The values must follow the order of the mask bits: background pixel before event mask.
  const std::uint32_t values[] = {x_->screen->white_pixel,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x_->screen->root, 40, 400, 400, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x_->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.c_str());
  // The NULs are added as single characters, because a literal would be cut off at its first NUL.
  const std::string wmClass = std::string("focus-holder") + '\0' + "FocusHolder" + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  xcb_map_window(c, window);
  xcb_flush(c);
  x_->ownWindows.push_back(window);
  if (!waitViewable(window, true, std::chrono::seconds(5))) return std::nullopt;
  activate(window);
  return window;
}

// Asks the window manager and waits up to 5 seconds until _NET_ACTIVE_WINDOW names the window. The
// message goes to the root with the substructure masks, since that is where window managers
// listen.
bool AppSession::activate(Window window) {
  xcb_connection_t* c = x_->c;
  // Source indication 2: a pager or task bar acting for the user.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x_->atom("_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, x_->screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
  return waitUntil([&] { return activeWindow() == window; }, std::chrono::seconds(5));
}

// Empties the event queue without waiting and counts each press for the window that got it, so
// asking about one holder does not lose the presses of another. Presses still on their way are
// counted by a later call.
int AppSession::keyPressesReceived(Window holder) {
  // The focus holders select key presses on the test's own connection: their events wait there.
  while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(x_->c)}) {
    // The top bit marks events sent by a client with SendEvent; masking it off counts those too.
    if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
      ++x_->keyPresses[reinterpret_cast<const xcb_key_press_event_t*>(event.get())->event];
    }
  }
  const auto it = x_->keyPresses.find(holder);
  return it == x_->keyPresses.end() ? 0 : it->second;
}

}  // namespace kadenzo::testing
