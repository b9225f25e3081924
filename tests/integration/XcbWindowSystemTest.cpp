/*
 * Runs XcbWindowSystem, and a MediaMonitor on top of it, against a real Xvfb server and window
 * manager that the fixture starts. A test makes and changes windows through its own Xlib
 * connection while the code under test looks at them through another, so changes show up late and
 * tests wait, with a time limit, before they check. The display must be exported before an
 * XcbWindowSystem is built, because its constructor is given no display name. The last test stands
 * outside the fixture and covers the answers given when DISPLAY is unset.
 */
#include "platform/linux/XcbWindowSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaMonitor.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/XvfbSession.h"

// Xlib last: its macros (None, Bool, Status ...) must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kadenzo {
namespace {

using namespace std::chrono_literals;

// Windows made the way applications make them, through Xlib on a connection of the test's own.
class TestWindows {
 public:
  // Chooses the encoding of WM_NAME and has no effect when the title goes into _NET_WM_NAME.
  enum class NameEncoding { compoundText, latin1 };

  // XOpenDisplay returns null on failure and the constructor does not report it, so ok() must be
  // checked before the other methods use the connection.
  explicit TestWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~TestWindows() {
    if (display_) XCloseDisplay(display_);
  }
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr; }

  // A top-level window of class `className`; its title as _NET_WM_NAME (UTF-8) or only as
  // WM_NAME in the given encoding; optionally with a window type.
  ::Window create(const std::string& className, const std::string& title, bool netName,
                  NameEncoding encoding = NameEncoding::compoundText, const char* windowType = nullptr) {
    const ::Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    // Every window shares this instance name, so a test that finds a window by `className` shows
    // that the owner name comes from the class half of the hint.
    std::string instance = "kadenzo-test";
    XClassHint hint{instance.data(), const_cast<char*>(className.c_str())};
    XSetClassHint(display_, w, &hint);
    // Just one of the two title properties is written, so a title that arrives must have been read
    // from that one. Format 8 makes the length a count of bytes, without the closing null.
    if (netName) {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    } else {
      char* list[] = {const_cast<char*>(title.c_str())};
      XTextProperty property{};
      const auto style = encoding == NameEncoding::latin1 ? XStringStyle : XCompoundTextStyle;
      // A positive result is the number of characters that could not be converted, so comparing
      // with Success (0) also catches a title that lost characters on the way.
      EXPECT_EQ(Xutf8TextListToTextProperty(display_, list, 1, style, &property), Success);
      XSetWMName(display_, w, &property);
      XFree(property.value);
    }
    // Set before the window is mapped, so that the type is in place when the window manager takes
    // the window over. Xlib reads format 32 data as an array of long, which an Atom matches in
    // size even where long has 64 bits.
    if (windowType) {
      const Atom type = atom(windowType);
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    }
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
  }

  // Asks the window manager to activate the window, as a task bar would.
  void activate(::Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Source indication 2 stands for a pager or task bar; 1 would be an ordinary application,
    // whose requests a window manager may turn down to protect the focus.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window with the substructure masks because the window manager
    // listens there; sent to the window itself it would reach the client instead.
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
  }

  void map(::Window w) {
    XMapWindow(display_, w);
    XFlush(display_);
  }

  void iconify(::Window w) {
    // This only sends a request to the window manager, so the window is still on screen when the
    // call returns.
    XIconifyWindow(display_, w, DefaultScreen(display_));
    XFlush(display_);
  }

  void destroy(::Window w) {
    XDestroyWindow(display_, w);
    XFlush(display_);
  }

 private:
  // False lets the server create an atom that does not exist yet, so a name nobody has used before
  // still works.
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  Display* display_;
};

class XcbWindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    x = testing::XvfbSession::start(&error);
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use `x` and
    // `windows` without checking them.
    ASSERT_TRUE(x) << error;
    ASSERT_TRUE(x->startWindowManager(&error)) << error;
    x->exportDisplay();
    windows = std::make_unique<TestWindows>(x->display());
    ASSERT_TRUE(windows->ok());
    // The window manager announces itself a little before it handles new windows: a window
    // mapped in between is never managed. Wait until a probe window is managed, mapping it
    // again now and then, and take it away again.
    XcbWindowSystem probe;
    const ::Window w = windows->create("KadenzoProbe", "Probe", true);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          const auto list = probe.onScreenWindows();
          if (list && hasOwner(*list, "KadenzoProbe")) return true;
          // A map request that the window manager ignored leaves the window unmapped, so asking
          // again raises a new request.
          windows->map(w);
          return false;
        },
        10000ms, 200ms));
    windows->destroy(w);
    // The probe window must be gone before the test body starts, or it could still turn up in the
    // lists checked there.
    ASSERT_TRUE(waitFor(probe, [](const auto& list) { return !hasOwner(list, "KadenzoProbe"); }));
  }

  // Waits (bounded) until the window system shows what `done` looks for.
  static bool waitFor(XcbWindowSystem& system, const std::function<bool(const std::vector<WindowSystem::Window>&)>& done) {
    return testing::waitUntil(
        [&] {
          const auto list = system.onScreenWindows();
          // A list that could not be read counts as not ready. Without this, a wait for a window
          // to disappear could end on a failed query.
          return list && done(*list);
        },
        10000ms);
  }

  static bool hasOwner(const std::vector<WindowSystem::Window>& list, const std::string& owner) {
    return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.ownerName == owner; });
  }

  // Declared before `windows`, so it is destroyed after it: the Xlib connection closes while the
  // server session still exists.
  std::unique_ptr<testing::XvfbSession> x;
  std::unique_ptr<TestWindows> windows;
};

TEST_F(XcbWindowSystemTest, ListsClientWindowsWithDecodedTitlesLayersAndTheActiveApplication) {
  const ::Window player = windows->create("QQMusic", "Blue Harbor - Mira Lane", true);
  windows->create("NeteaseMusic", "远方的灯 - 林小雨", false, TestWindows::NameEncoding::compoundText);
  windows->create("Latin", "Café - Zoë", false, TestWindows::NameEncoding::latin1);
  windows->create("Panel", "Panel", true, TestWindows::NameEncoding::compoundText, "_NET_WM_WINDOW_TYPE_DOCK");
  windows->create("Desk", "Desktop", true, TestWindows::NameEncoding::compoundText, "_NET_WM_WINDOW_TYPE_DESKTOP");
  const ::Window hidden = windows->create("Hidden", "Hidden - Away", true);

  XcbWindowSystem system;
  ASSERT_TRUE(system.isConnected());
  // Hidden has to be seen once before it is minimised; otherwise the next wait, for its absence,
  // could succeed before it was ever mapped.
  ASSERT_TRUE(waitFor(system, [](const auto& list) { return hasOwner(list, "Hidden") && hasOwner(list, "Panel"); }));
  windows->iconify(hidden);
  ASSERT_TRUE(waitFor(system, [](const auto& list) { return !hasOwner(list, "Hidden"); }))
      << "a minimised window is not on screen";

  const auto list = system.onScreenWindows();
  ASSERT_TRUE(list);
  // Looking up a missing owner with [] gives an empty title and no layer, which fails the
  // comparisons below. Desk is checked with contains() because its absence is the point.
  std::map<std::string, std::pair<std::string, std::optional<int>>> byOwner;
  for (const auto& w : *list) byOwner[w.ownerName] = {w.title, w.layer};
  EXPECT_EQ(byOwner["QQMusic"], (std::pair<std::string, std::optional<int>>{"Blue Harbor - Mira Lane", 0}));
  EXPECT_EQ(byOwner["NeteaseMusic"].first, "远方的灯 - 林小雨") << "COMPOUND_TEXT decoded";
  EXPECT_EQ(byOwner["Latin"].first, "Café - Zoë") << "Latin-1 decoded";
  EXPECT_EQ(byOwner["Panel"].second, 1) << "a dock is not an ordinary window";
  EXPECT_FALSE(byOwner.contains("Desk")) << "desktop elements are left out";

  const auto applications = system.runningApplications();
  // Hidden is in this list although it is minimised: that takes a window off the screen list, but
  // its application is still running.
  for (const char* name : {"QQMusic", "NeteaseMusic", "Latin", "Hidden"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::any_of(applications.begin(), applications.end(), [&](const auto& a) {
      return a.identifier == name && a.isFinishedLaunching;
    }));
  }

  windows->activate(player);
  EXPECT_TRUE(testing::waitUntil([&] { return system.frontmostApplicationID() == "QQMusic"; }, 10000ms));
}

TEST_F(XcbWindowSystemTest, WithoutASessionBusTheMonitorFindsTheSongInAPlayerWindowTitle) {
  const testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kadenzo/bus");
  // The runtime directory goes too, since the user's bus socket normally lives there and a client
  // could find it without the address variable.
  const testing::ScopedEnvironment noRuntimeDir("XDG_RUNTIME_DIR", std::nullopt);
  const ::Window player = windows->create("QQMusic", "Blue Harbor - Mira Lane", true);
  windows->create("Terminal", "Other - Window", true);
  {
    XcbWindowSystem probe;
    ASSERT_TRUE(waitFor(probe, [](const auto& list) { return hasOwner(list, "QQMusic") && hasOwner(list, "Terminal"); }));
    // Terminal was mapped last and may hold the focus, so the player is made front-most before the
    // monitor takes its first poll.
    windows->activate(player);
    ASSERT_TRUE(testing::waitUntil([&] { return probe.frontmostApplicationID() == "QQMusic"; }, 10000ms));
  }

  runtime::ManualClock clock;
  runtime::ManualMainQueue queue(clock);
  MediaMonitor monitor(queue, linuxMediaPlatform(queue, clock));
  EXPECT_FALSE(monitor.bridge().isAvailable());
  std::vector<std::optional<SongIdentity>> reports;
  monitor.onChange = [&](std::optional<SongIdentity> song) { reports.push_back(std::move(song)); };
  monitor.start();
  // No queue run is needed: without a bus the first poll goes on to the window titles inside
  // start() and reports before it returns.
  ASSERT_EQ(reports.size(), 1u);
  // The title is split at " - " and both halves are cleaned to lower case without spaces, while
  // the last field keeps "Blue Harbor" as it was shown.
  const SongIdentity expected{"blueharbor", "miralane", "QQMusic", "Blue Harbor"};
  EXPECT_EQ(reports[0], expected);
  EXPECT_EQ(monitor.lastSource(), "窗口标题");

  // Four seconds cover two more polls at the two-second interval, both of which find the same
  // title.
  queue.advance(std::chrono::seconds(4));
  EXPECT_EQ(reports.size(), 1u) << "the same song is reported once";

  windows->destroy(player);
  {
    XcbWindowSystem probe;
    // The polls below must not see the old window: while it is listed the song stays current and
    // no second report comes.
    ASSERT_TRUE(waitFor(probe, [](const auto& list) { return !hasOwner(list, "QQMusic"); }));
  }
  queue.advance(std::chrono::seconds(4));
  ASSERT_EQ(reports.size(), 2u);
  // Terminal still shows "Other - Window", which has the form of a song title, but its owner is
  // not a known player, so the result is no song.
  EXPECT_FALSE(reports[1].has_value());
  EXPECT_EQ(monitor.lastSource(), "不可用");
}

TEST(XcbWindowSystemWithoutDisplayTest, AnswersNothing) {
  const testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  XcbWindowSystem system;
  EXPECT_FALSE(system.isConnected());
  EXPECT_TRUE(system.runningApplications().empty());
  EXPECT_EQ(system.frontmostApplicationID(), std::nullopt);
  // No value means that the window list could not be read, unlike an empty list, which would mean
  // that nothing is on screen.
  EXPECT_EQ(system.onScreenWindows(), std::nullopt);
}

}  // namespace
}  // namespace kadenzo
