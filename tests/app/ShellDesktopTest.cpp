// The application binary on a private desktop: its windows, the floating panel's place, hover and
// drag, the tray icon and the ways to quit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "support/AppSession.h"
#include "support/BuildPaths.h"
#include "support/EndTest.h"
#include "support/FakeCredentialStore.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
// A laptop's screen, where the panel and the main window have the least room.
constexpr int kLaptopWidth = 1366;
constexpr int kLaptopHeight = 768;
// The panel while the pointer is over it.
constexpr QSize kExpanded(328, 276);

class ShellDesktopTest : public ::testing::Test {
 protected:
  void startSession(AppSession::Options options = {}) {
    std::string error;
    session_ = AppSession::start(std::move(options), &error);
    if (!session_) endTest("the session did not start: " + error);
  }
  void launch() {
    std::string error;
    if (!session_->launch(&error)) endTest("the app did not launch: " + error);
  }
  // Edits the profile's settings file while the app is not running.
  void editSettings(const std::function<void(SettingsStore&)>& edit) {
    runtime::SystemClock clock;
    platform::FileSettingsBackend backend(session_->settingsFile(), clock);
    FakeCredentialStore credentials;
    SettingsStore store(backend, credentials);
    edit(store);
    backend.flush();
  }
  // The panel's saved rectangle as the settings file holds it now (read only: the app may be running).
  std::optional<Rect> storedFrame() {
    runtime::SystemClock clock;
    platform::FileSettingsBackend backend(session_->settingsFile(), clock);
    const auto value = backend.value(SettingsKeys::floatingFrame);
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::string>(&value->value);
    if (!text) return std::nullopt;
    return rectFromString(*text);
  }
  AppSession::Window window(const char* title) {
    const auto found = session_->findWindow(title);
    EXPECT_TRUE(found) << "no window titled " << title << "\n" << session_->appLog();
    return found.value_or(0);
  }
  static QRect defaultCorner() { return QRect(kScreenWidth - 328 - 24, 24, 328, 150); }
  void startLaptop() {
    AppSession::Options options;
    options.screenWidth = kLaptopWidth;
    options.screenHeight = kLaptopHeight;
    startSession(options);
  }
  // The stored place, as a rectangle of whole pixels (none when nothing is stored).
  std::optional<QRect> storedRect() {
    const auto frame = storedFrame();
    if (!frame) return std::nullopt;
    return QRectF(frame->x, frame->y, frame->width, frame->height).toRect();
  }
  // The panel ends at `topLeft` (compact), grows to its expanded height there, wholly inside the
  // work area, under the pointer, and that place is stored.
  void expectPanelKeptAt(AppSession::Window panel, QPoint topLeft) {
    EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == topLeft; }))
        << "the panel is at " << session_->geometry(panel).x() << "," << session_->geometry(panel).y();
    EXPECT_TRUE(waitUntil([&] { return storedRect() == QRect(topLeft, QSize(328, 150)); }, 5s))
        << "stored: " << (storedFrame() ? rectToString(*storedFrame()) : std::string("nothing"));
    session_->xdotool({"mousemove", std::to_string(topLeft.x() + 164), std::to_string(topLeft.y() + 40)});
    ASSERT_TRUE(session_->waitGeometry(panel, [](const QRect& r) { return r.height() == kExpanded.height(); }));
    const QRect expanded = session_->geometry(panel);
    EXPECT_TRUE(session_->workArea().contains(expanded))
        << "expanded " << expanded.x() << "," << expanded.y() << " " << expanded.width() << "x" << expanded.height();
  }
  // Presses on the panel's background at `grab`, drags the pointer to `drop` in `steps` steps (the
  // panel's following each is waited for, bounded) and releases it there.
  void dragPanel(AppSession::Window panel, QPoint grab, QPoint drop, int steps) {
    session_->xdotool({"mousemove", std::to_string(grab.x()), std::to_string(grab.y())});
    session_->xdotool({"mousedown", "1"});
    const QPoint start = session_->geometry(panel).topLeft();
    for (int i = 1; i <= steps; ++i) {
      const QPoint pointer = grab + (drop - grab) * i / steps;
      session_->xdotool({"mousemove", std::to_string(pointer.x()), std::to_string(pointer.y())});
      session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == start + pointer - grab; }, 2s);
    }
    session_->xdotool({"mouseup", "1"});
  }

  std::unique_ptr<AppSession> session_;
};

TEST(ShellWithoutDisplayTest, ExitsWithAClearMessageInsteadOfAnAbort) {
  const auto result = runCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                  std::string(KADENZO_BINARY_DIR) + "/src/app/kadenzo"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Kadenzo 需要桌面会话（X11 或 XWayland）"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Aborted"), std::string::npos);
}

TEST_F(ShellDesktopTest, LaunchShowsTheMainWindowInFrontAndThePanelAboveEverywhere) {
  startSession();
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  const auto panel = window(AppSession::kPanelTitle);
  EXPECT_TRUE(waitUntil([&] { return session_->activeWindow() == main; }, 5s)) << "the main window is not in front";
  ASSERT_TRUE(session_->waitViewable(panel));
  EXPECT_TRUE(waitUntil([&] { return session_->hasState(panel, "_NET_WM_STATE_ABOVE"); }, 5s));
  // On every desktop (openbox marks that with the desktop number "all" rather than a sticky state).
  EXPECT_TRUE(waitUntil(
      [&] { return session_->cardinals(panel, "_NET_WM_DESKTOP") == std::vector<std::uint32_t>{0xFFFFFFFFu}; }, 5s));
  EXPECT_TRUE(session_->hasState(panel, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(session_->geometry(panel), defaultCorner());
  EXPECT_EQ(session_->geometry(main).size(), QSize(880, 640));
}

TEST_F(ShellDesktopTest, APanelStoredHiddenStaysHiddenAndTheMainWindowIsShownAnyway) {
  startSession();
  editSettings([](SettingsStore& s) { s.setFloatingVisible(false); });
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  EXPECT_TRUE(session_->isViewable(main));
  const auto panel = session_->findWindow(AppSession::kPanelTitle, 2s);
  if (panel) {
    EXPECT_FALSE(session_->isViewable(*panel));
  }
}

TEST_F(ShellDesktopTest, HoverGrowsThePanelBy126WithItsTopEdgeFixedAndLeavingShrinksIt) {
  startSession();
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QRect compact = session_->geometry(panel);
  session_->xdotool({"mousemove", std::to_string(compact.center().x()), std::to_string(compact.y() + 40)});
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.height() == 276; }))
      << "height " << session_->geometry(panel).height();
  EXPECT_EQ(session_->geometry(panel).topLeft(), compact.topLeft());
  session_->xdotool({"mousemove", "200", "700"});
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r == compact; }));
}

TEST_F(ShellDesktopTest, ThePanelStaysExpandedWhileItsKeyPickerHoldsThePointer) {
  startSession();
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QRect compact = session_->geometry(panel);
  const auto notExpanded = [](const QRect& r) { return r.height() != 276; };
  // The key label, in the panel's compact section.
  const QPoint label = compact.topLeft() + QPoint(60, 56);
  session_->xdotool({"mousemove", std::to_string(label.x()), std::to_string(label.y())});
  ASSERT_TRUE(session_->waitGeometry(panel, [](const QRect& r) { return r.height() == 276; }));

  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow("手动更正基调", 5s);
  ASSERT_TRUE(popover) << session_->appLog();
  ASSERT_TRUE(session_->waitViewable(*popover));
  EXPECT_FALSE(session_->waitGeometry(panel, notExpanded, 600ms)) << "the panel collapsed under its open picker";

  // Closed with the pointer still over the panel: it stays expanded; the pointer leaving shrinks it.
  session_->xdotool({"key", "Escape"});
  ASSERT_TRUE(session_->waitViewable(*popover, false));
  EXPECT_FALSE(session_->waitGeometry(panel, notExpanded, 600ms)) << "the panel collapsed under the pointer";
  session_->xdotool({"mousemove", "200", "700"});
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r == compact; }));
}

TEST_F(ShellDesktopTest, DraggingThePanelSavesItsPlaceAndARestartPutsItBack) {
  startSession();
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QRect start = session_->geometry(panel);
  // A press on the panel's background (its top padding) and a drag to the left and down. The
  // window manager moves the window once the drag has started, so each step waits for it.
  const int x = start.x() + 200;
  const int y = start.y() + 5;
  // The app is busy when the pointer arrives and the button goes down, as on a loaded machine: it
  // hears of the pointer over the panel only when the press is already made. The press is its own,
  // so the panel expands while the drag goes on.
  session_->freezeApp(true);
  session_->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  session_->xdotool({"mousedown", "1"});
  session_->freezeApp(false);
  // Steps until the window follows the pointer step by step (the move has begun in the window
  // manager), then two more, then the release.
  QRect last = start;
  int following = 0;
  for (int step = 1; step <= 30 && following < 3; ++step) {
    session_->xdotool({"mousemove", std::to_string(x - 20 * step), std::to_string(y + 10 * step)});
    const QPoint wanted = last.topLeft() + QPoint(-20, 10);
    if (session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == wanted; }, 2s)) {
      ++following;
    } else {
      following = 0;
    }
    last = session_->geometry(panel);
  }
  ASSERT_EQ(following, 3) << "the panel does not follow the drag";
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.size() == kExpanded; }))
      << "not expanded while dragged";
  session_->xdotool({"mouseup", "1"});
  // Once released, a pointer movement no longer moves the panel.
  const QRect released = session_->geometry(panel);
  session_->xdotool({"mousemove_relative", "--", "5", "5"});
  EXPECT_FALSE(session_->waitGeometry(panel, [&](const QRect& r) { return r != released; }, 300ms));
  const QRect moved = session_->geometry(panel);
  // Saved by the running app (0.4 s after the last move), as the compact rectangle.
  const QRect expected(moved.topLeft(), QSize(328, 150));
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto frame = storedFrame();
        return frame && QRectF(frame->x, frame->y, frame->width, frame->height).toRect() == expected;
      },
      5s));
  ASSERT_TRUE(session_->quit());

  launch();
  const auto again = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(again));
  EXPECT_EQ(session_->geometry(again).topLeft(), moved.topLeft());
}

TEST_F(ShellDesktopTest, APlaceSavedOffEveryScreenFallsBackToTheDefaultCorner) {
  startSession();
  editSettings([](SettingsStore& s) { s.setFloatingFrame(Rect{5000, 4000, 328, 150}); });
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  EXPECT_EQ(session_->geometry(panel), defaultCorner());
}

TEST_F(ShellDesktopTest, APlaceStoredHalfOffTheScreenOrDraggedOffItEndsInsideTheWorkAreaAndIsStored) {
  startLaptop();
  // A task bar along the bottom: the work area ends 40 pixels above the screen's edge.
  ASSERT_TRUE(session_->startBottomDock(40)) << "work area " << session_->workArea().height();
  // Half off the right edge, and below the work area even while compact.
  editSettings([](SettingsStore& s) { s.setFloatingFrame(Rect{1200, 650, 328, 150}); });
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  expectPanelKeptAt(panel, {kLaptopWidth - 328, kLaptopHeight - 40 - kExpanded.height()});

  // Dropped beyond the top-left corner: grabbed 200 pixels in, with the pointer at the corner.
  const QRect before = session_->geometry(panel);
  dragPanel(panel, before.topLeft() + QPoint(200, 5), {0, 0}, 16);
  expectPanelKeptAt(panel, {0, 0});
}

TEST_F(ShellDesktopTest, AScreenThatShrinksUnderThePanelLeavesItWhollyInsideAndStoredThere) {
  startLaptop();
  // Inside the laptop's screen, expanded too; outside a smaller one on both axes.
  editSettings([](SettingsStore& s) { s.setFloatingFrame(Rect{1000, 450, 328, 150}); });
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  ASSERT_EQ(session_->geometry(panel).topLeft(), QPoint(1000, 450));

  std::string error;
  ASSERT_TRUE(session_->resizeScreen(1024, 600, &error)) << error;
  ASSERT_TRUE(waitUntil([&] { return session_->workArea() == QRect(0, 0, 1024, 600); }, 5s));
  expectPanelKeptAt(panel, {1024 - 328, 600 - kExpanded.height()});
}

TEST_F(ShellDesktopTest, AtTheFirstStartOnALaptopScreenThePanelLeavesTheMainWindowsTitleBarFree) {
  startLaptop();
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QRect expandedPanel(session_->geometry(panel).topLeft(), kExpanded);
  ASSERT_EQ(expandedPanel.topLeft(), QPoint(kLaptopWidth - 328 - 24, 24));
  const QRect frame = session_->frameGeometry(main);
  ASSERT_GT(frame.height(), session_->geometry(main).height()) << "the main window has no title bar";
  EXPECT_FALSE(frame.intersects(expandedPanel)) << "main window " << frame.x() << "," << frame.y() << " "
                                                << frame.width() << "x" << frame.height();
  EXPECT_TRUE(session_->workArea().contains(frame));
  EXPECT_EQ(session_->geometry(main).size(), QSize(880, 640));
}

std::string rectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// On 800 x 600 no room is clear of the expanded panel; the main window's frame (its title bar, its
// menu bar and tabs) keeps clear of the compact panel, wherever the panel starts.
TEST_F(ShellDesktopTest, On800x600TheMainWindowKeepsClearOfTheCompactPanelWhereverItStarts) {
  const struct {
    const char* name;
    std::optional<Rect> stored;
  } cases[] = {{"the default corner", std::nullopt}, {"stored at the top-left corner", Rect{0, 0, 328, 150}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession::Options options;
    options.screenWidth = 800;
    options.screenHeight = 600;
    startSession(options);
    if (c.stored) editSettings([&](SettingsStore& s) { s.setFloatingFrame(*c.stored); });
    launch();
    const auto main = window(AppSession::kMainWindowTitle);
    const auto panel = window(AppSession::kPanelTitle);
    ASSERT_TRUE(session_->waitViewable(panel));
    const QRect compact = session_->geometry(panel);
    const QRect frame = session_->frameGeometry(main);
    ASSERT_GT(session_->geometry(main).top(), frame.top()) << "the main window has no title bar";
    EXPECT_TRUE(session_->workArea().contains(frame)) << "main window " << rectText(frame);
    EXPECT_FALSE(frame.intersects(compact)) << "main window " << rectText(frame) << ", panel " << rectText(compact);
    EXPECT_GE(session_->geometry(main).height(), 360);
    ASSERT_TRUE(session_->quit());
    session_.reset();
  }
}

// A screen that shrinks under the running app (RandR): the main window ends inside the new work
// area, smaller where it must be, and clear of the panel where the screen leaves room.
TEST_F(ShellDesktopTest, AScreenThatShrinksUnderTheMainWindowLeavesItInsideTheWorkAreaAndClearOfThePanel) {
  AppSession::Options options;
  options.screenWidth = 1600;
  options.screenHeight = 1000;
  startSession(options);
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  ASSERT_EQ(session_->geometry(main).size(), QSize(880, 640));

  std::string error;
  ASSERT_TRUE(session_->resizeScreen(800, 600, &error)) << error;
  ASSERT_TRUE(waitUntil([&] { return session_->workArea() == QRect(0, 0, 800, 600); }, 5s));
  const auto settled = [&](bool clearOfPanel) {
    return waitUntil(
        [&] {
          const QRect frame = session_->frameGeometry(main);
          const QRect compact = session_->geometry(panel);
          return session_->workArea().contains(compact) && session_->workArea().contains(frame) &&
                 (!clearOfPanel || !frame.intersects(compact));
        },
        5s);
  };
  EXPECT_TRUE(settled(true)) << "main window " << rectText(session_->frameGeometry(main)) << ", panel "
                             << rectText(session_->geometry(panel));

  // Smaller still: no place is clear of the panel, but the window stays wholly on the screen.
  ASSERT_TRUE(session_->resizeScreen(640, 480, &error)) << error;
  ASSERT_TRUE(waitUntil([&] { return session_->workArea() == QRect(0, 0, 640, 480); }, 5s));
  EXPECT_TRUE(settled(false)) << "main window " << rectText(session_->frameGeometry(main));
}

// A screen as it is at the first start of the app on an empty profile: its size, the scale factor
// the app runs at (QT_SCALE_FACTOR, none when empty) and the docks along its top and left edges.
struct FirstStartScreen {
  const char* name;
  QSize size;
  std::string scale;
  int topDock = 0;
  int leftDock = 0;
};
void PrintTo(const FirstStartScreen& screen, std::ostream* out) { *out << screen.name; }

class ShellFirstStartTest : public ShellDesktopTest, public ::testing::WithParamInterface<FirstStartScreen> {};

TEST_P(ShellFirstStartTest, TheMainWindowFitsTheWorkAreaAndThePanelLeavesItFree) {
  const FirstStartScreen& screen = GetParam();
  AppSession::Options options;
  options.screenWidth = screen.size.width();
  options.screenHeight = screen.size.height();
  if (!screen.scale.empty()) options.environment["QT_SCALE_FACTOR"] = screen.scale;
  startSession(options);
  if (screen.topDock > 0) {
    ASSERT_TRUE(session_->startDock(AppSession::Edge::top, screen.topDock));
  }
  if (screen.leftDock > 0) {
    ASSERT_TRUE(session_->startDock(AppSession::Edge::left, screen.leftDock));
  }
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QRect area = session_->workArea();
  const QRect client = session_->geometry(main);
  const QRect frame = session_->frameGeometry(main);
  const auto text = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  ASSERT_GT(client.top(), frame.top()) << "the main window has no title bar";
  EXPECT_TRUE(area.contains(frame)) << "main window " << text(frame) << " in the work area " << text(area);

  // The panel as it is with the pointer over it leaves the whole frame free, its title bar and
  // buttons, the menu bar and the tabs.
  const QRect compact = session_->geometry(panel);
  session_->xdotool({"mousemove", std::to_string(compact.center().x()), std::to_string(compact.y() + 20)});
  ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.height() > compact.height(); }));
  const QRect expanded = session_->geometry(panel);
  EXPECT_TRUE(area.contains(expanded)) << "panel " << text(expanded);
  EXPECT_FALSE(frame.intersects(expanded)) << "main window " << text(frame) << ", panel " << text(expanded);

  // The window may be made as small as its minimum, which fits into the work area with its frame.
  const auto hints = session_->cardinals(main, "WM_NORMAL_HINTS");
  constexpr std::uint32_t kMinimumSizeGiven = 16;
  ASSERT_GE(hints.size(), 7u);
  ASSERT_NE(hints[0] & kMinimumSizeGiven, 0u);
  const QSize minimumFrame(static_cast<int>(hints[5]) + frame.width() - client.width(),
                           static_cast<int>(hints[6]) + frame.height() - client.height());
  EXPECT_LE(minimumFrame.width(), area.width());
  EXPECT_LE(minimumFrame.height(), area.height());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ShellFirstStartTest,
    ::testing::Values(FirstStartScreen{"Small1024x600", {1024, 600}, ""},
                      FirstStartScreen{"Laptop1366x768Scaled1_5", {1366, 768}, "1.5"},
                      FirstStartScreen{"FullHdScaled2", {1920, 1080}, "2"},
                      FirstStartScreen{"Hd1280x720WithDocksAtTopAndLeft", {1280, 720}, "", 30, 48}),
    [](const ::testing::TestParamInfo<FirstStartScreen>& screen) { return std::string(screen.param.name); });

// A move that the window manager makes (openbox's Alt+drag, a move from the keyboard, another
// program's request) gets the same check as the panel's own drag once it has ended: the panel ends
// wholly inside the work area, expanded too, and that place is stored. Also at a fractional scale,
// where the work area's logical size is rounded.
class ShellWindowManagerMoveTest : public ShellDesktopTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellWindowManagerMoveTest, APanelMovedPartlyOffTheScreenEndsInsideAndIsStoredThere) {
  const double scale = GetParam().empty() ? 1.0 : std::stod(GetParam());
  AppSession::Options options;
  options.screenWidth = kLaptopWidth;
  options.screenHeight = kLaptopHeight;
  if (!GetParam().empty()) options.environment["QT_SCALE_FACTOR"] = GetParam();
  startSession(options);
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  // The work area in logical pixels: the whole ones on the screen.
  const int right = static_cast<int>(kLaptopWidth / scale);
  const int bottom = static_cast<int>(kLaptopHeight / scale);
  const auto device = [scale](QPoint logical) { return (QPointF(logical) * scale).toPoint(); };
  const QPoint corner(right - kExpanded.width() - 24, 24);

  // Alt and the left button dragged from the panel to `pointer`, held there a second (the app moves
  // nothing while the button is down), then released. (Where the window manager lets the panel go
  // is its own business: openbox keeps a strip of it on the screen.)
  const auto altDrag = [&](QPoint pointer) {
    const QPoint start = session_->geometry(panel).topLeft();
    const QPoint grab = start + QPoint(100, 5);
    const auto moveTo = [&](QPoint at) {
      session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    };
    moveTo(grab);
    session_->xdotool({"keydown", "alt"});
    session_->xdotool({"mousedown", "1"});
    for (int step = 1; step <= 8; ++step) moveTo(grab + (pointer - grab) * step / 8);
    // While the button is held the panel goes where the pointer takes it. A busy window manager
    // takes the motions that queued up as one, and the first motion it sees only starts the move:
    // the hand moves on a little until the panel has followed.
    const QPoint followed = start + (pointer - grab);
    bool there = false;
    for (int attempt = 0; attempt < 3 && !there; ++attempt) {
      if (attempt > 0) {
        moveTo(pointer - QPoint(0, 1));
        moveTo(pointer);
      }
      there = session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == followed; }, 3s);
    }
    const QPoint held = session_->geometry(panel).topLeft();
    EXPECT_TRUE(there) << "the window manager left the panel at " << held.x() << "," << held.y() << ", not at "
                       << followed.x() << "," << followed.y();
    EXPECT_FALSE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() != held; }, 1s))
        << "moved while the button was still down";
    session_->xdotool({"mouseup", "1"});
    session_->xdotool({"keyup", "alt"});
  };
  struct Move {
    const char* name;
    std::function<void()> make;
    QPoint kept;  // logical pixels
  } moves[] = {
      {"Alt+drag into the bottom-right corner", [&] { altDrag({kLaptopWidth - 1, kLaptopHeight - 1}); },
       {right - kExpanded.width(), bottom - kExpanded.height()}},
      {"Alt+drag into the bottom-left corner", [&] { altDrag({0, kLaptopHeight - 1}); },
       {0, bottom - kExpanded.height()}},
      {"ten steps to the right from the keyboard",
       [&] {
         session_->startKeyboardMove(panel);
         session_->xdotool({"key", "--delay", "30", "Right", "Right", "Right", "Right", "Right", "Right", "Right",
                            "Right", "Right", "Right", "Return"});
       },
       {right - kExpanded.width(), 24}},
      {"another program's request beyond the top-left corner",
       [&] { session_->xdotool({"windowmove", std::to_string(panel), "-100", "-50"}); }, {0, 0}},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    // Each move starts from the default corner.
    session_->xdotool({"windowmove", std::to_string(panel), std::to_string(device(corner).x()),
                       std::to_string(device(corner).y())});
    ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == device(corner); }));
    move.make();
    EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == device(move.kept); }))
        << "the panel is at " << session_->geometry(panel).x() << "," << session_->geometry(panel).y();
    EXPECT_TRUE(waitUntil([&] { return storedRect() == QRect(move.kept, QSize(328, 150)); }, 5s))
        << "stored: " << (storedFrame() ? rectToString(*storedFrame()) : std::string("nothing"));
    const QRect placed = session_->geometry(panel);
    session_->xdotool({"mousemove", std::to_string(placed.center().x()), std::to_string(placed.y() + 20)});
    ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.height() > kExpanded.height() * scale - 4; }));
    const QRect expanded = session_->geometry(panel);
    EXPECT_TRUE(session_->workArea().contains(expanded))
        << "expanded " << expanded.x() << "," << expanded.y() << " " << expanded.width() << "x" << expanded.height();
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ShellWindowManagerMoveTest, ::testing::Values("", "1.5"),
                         [](const ::testing::TestParamInfo<std::string>& scale) {
                           return scale.param.empty() ? std::string("Unscaled") : std::string("Scaled1_5");
                         });

// On a loaded machine the window manager lags behind an Alt+drag: the pointer is already beyond the
// panel while the window manager has yet to move it. The panel keeps its size while the button is
// held (a size asked for in the middle of the move makes the window manager place the panel anew,
// and the panel flickers between its sizes as the pointer seems to leave and enter it); once the
// button is let go it follows the pointer again and ends inside the work area.
TEST_F(ShellDesktopTest, APanelDraggedBehindALaggingWindowManagerKeepsItsSizeUntilTheButtonIsLetGo) {
  startLaptop();
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const QPoint corner(kLaptopWidth - kExpanded.width() - 24, 24);
  session_->xdotool({"windowmove", std::to_string(panel), std::to_string(corner.x()), std::to_string(corner.y())});
  ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == corner; }));
  const QPoint grab = corner + QPoint(100, 5);
  session_->xdotool({"mousemove", std::to_string(grab.x()), std::to_string(grab.y())});
  ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.size() == kExpanded; }));

  const QPoint pointer(kLaptopWidth - 1, kLaptopHeight - 1);
  session_->xdotool({"keydown", "alt"});
  session_->xdotool({"mousedown", "1"});
  for (int step = 1; step <= 8; ++step) {
    const QPoint at = grab + (pointer - grab) * step / 8;
    session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    // The move has started (on the first motion; the panel moves from the second); then the window
    // manager stops following.
    if (step == 2) {
      ASSERT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() != corner; }))
          << "the window manager did not start the move";
      session_->freezeWindowManager(true);
    }
  }
  // The application hears of the pointer beyond the panel while the window manager stands still.
  std::this_thread::sleep_for(500ms);
  session_->freezeWindowManager(false);

  const QRect followed(corner + (pointer - grab), kExpanded);
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r == followed; }))
      << "the panel is at " << rectText(session_->geometry(panel)) << ", not " << rectText(followed);
  QRect changed;
  EXPECT_FALSE(session_->waitGeometry(
      panel,
      [&](const QRect& r) {
        changed = r;
        return r != followed;
      },
      1500ms))
      << "while the button was held the panel went to " << rectText(changed);
  session_->xdotool({"mouseup", "1"});
  session_->xdotool({"keyup", "alt"});

  const QPoint kept(kLaptopWidth - kExpanded.width(), kLaptopHeight - kExpanded.height());
  EXPECT_TRUE(session_->waitGeometry(panel, [&](const QRect& r) { return r.topLeft() == kept; }))
      << "the panel is at " << rectText(session_->geometry(panel));
  EXPECT_TRUE(waitUntil([&] { return storedRect() == QRect(kept, QSize(328, 150)); }, 5s))
      << "stored: " << (storedFrame() ? rectToString(*storedFrame()) : std::string("nothing"));
}

// The about panel (from F10, the keyboard alone) and the support window (from the application menu's
// second item): titled and closable, moved but never minimised or maximised; each closes from the
// keyboard and shows again (in a new native window) with the same frame.
TEST_F(ShellDesktopTest, TheAboutPanelAndTheSupportWindowOfferMovingAndClosingButNotMinimisingOrMaximising) {
  startSession();
  launch();
  const AppSession::Window main = window(AppSession::kMainWindowTitle);
  const QRect client = session_->geometry(main);
  const struct {
    const char* title;
    bool byKeyboard;
    const char* closing;
  } showings[] = {
      {"关于 Kadenzo", true, "Escape"}, {"关于 Kadenzo", true, "ctrl+w"},
      {"联系支持", false, "Escape"},    {"联系支持", false, "Escape"},
  };
  for (const auto& showing : showings) {
    SCOPED_TRACE(std::string(showing.title) + ", closed with " + showing.closing);
    ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == main; }, 5s)) << "the main window is not in front";
    if (showing.byKeyboard) {
      session_->xdotool({"key", "--delay", "100", "F10", "Return"});
    } else {
      session_->xdotool({"mousemove", std::to_string(client.x() + 28), std::to_string(client.y() + 14)});
      session_->xdotool({"click", "1"});
      session_->xdotool({"key", "--delay", "100", "Down", "Down", "Return"});
    }
    std::optional<AppSession::Window> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
          shown = session_->findWindow(showing.title, 100ms);
          return shown && session_->isViewable(*shown);
        },
        10s))
        << "not shown";
    std::vector<std::string> actions;
    ASSERT_TRUE(waitUntil(
        [&] {
          actions = session_->atoms(*shown, "_NET_WM_ALLOWED_ACTIONS");
          return !actions.empty();
        },
        5s));
    const auto offers = [&](const std::string& action) {
      return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) != actions.end();
    };
    for (const char* action : {"MOVE", "CLOSE"}) EXPECT_TRUE(offers(action)) << action;
    for (const char* action : {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN", "RESIZE"}) {
      EXPECT_FALSE(offers(action)) << action;
    }
    EXPECT_TRUE(waitUntil([&] { return session_->activeWindow() == shown; }, 5s)) << "not in front";
    session_->xdotool({"key", showing.closing});
    ASSERT_TRUE(session_->waitViewable(*shown, false)) << "the key does not close it";
  }
}

// Presses `keys` with xdotool; the panel's visibility then changes to `visible` (and stays so).
void pressAndExpect(AppSession& session, AppSession::Window panel, const std::string& keys, bool visible) {
  SCOPED_TRACE(keys);
  session.xdotool({"key", keys});
  EXPECT_TRUE(session.waitViewable(panel, visible, 5s));
  // Once per press: it does not flip back.
  EXPECT_FALSE(session.waitViewable(panel, !visible, 300ms));
}

TEST_F(ShellDesktopTest, SuperAltKTogglesThePanelFromAnotherApplicationWhichKeepsTheFocus) {
  startSession();
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  const auto holder = session_->startFocusHolder();
  ASSERT_TRUE(holder);
  ASSERT_EQ(session_->inputFocus(), *holder);

  pressAndExpect(*session_, panel, "super+alt+k", false);
  EXPECT_EQ(session_->inputFocus(), *holder);
  pressAndExpect(*session_, panel, "super+alt+k", true);
  EXPECT_EQ(session_->inputFocus(), *holder) << "showing the panel took the focus";
}

TEST_F(ShellDesktopTest, WithTheCombinationTakenTheFallBackStillTogglesAndOtherKeysDoNot) {
  startSession();
  ASSERT_TRUE(session_->grabSuperAlt('k')) << "the test could not take the combination first";
  launch();
  const auto panel = window(AppSession::kPanelTitle);
  ASSERT_TRUE(session_->waitViewable(panel));
  ASSERT_TRUE(session_->startFocusHolder());
  for (const char* other : {"k", "super+k", "alt+k"}) {
    session_->xdotool({"key", other});
    EXPECT_FALSE(session_->waitViewable(panel, false, 300ms)) << other << " toggled the panel";
  }
  pressAndExpect(*session_, panel, "super+alt+k", false);
  pressAndExpect(*session_, panel, "super+alt+shift+k", true);
}

// All-notes-off (CC 123, value 0) on each of the 16 channels, in channel order, among `messages`.
bool allNotesOffOnEveryChannel(const std::vector<std::vector<std::uint8_t>>& messages) {
  int next = 0;
  for (const auto& m : messages) {
    if (m.size() == 3 && m[0] == 0xB0 + next && m[1] == 123 && m[2] == 0) ++next;
    if (next == 16) return true;
  }
  return false;
}

// Opens the tray icon's menu with a click of `button` (3: right, 1: left); false when the icon is
// not embedded in the tray host or no menu appears.
bool openTrayMenu(AppSession& session, const std::string& button = "3") {
  const auto trayers = session.windowsOfClass("trayer");
  if (trayers.empty()) return false;
  std::vector<AppSession::Window> icons;
  if (!waitUntil(
          [&] {
            icons = session.windowsOfClass("kadenzo", trayers.front());
            return !icons.empty();
          },
          10s)) {
    ADD_FAILURE() << "the tray icon is not embedded in the tray host";
    return false;
  }
  const auto viewablePopups = [&] {
    int n = 0;
    for (const auto w : session.windowsOfClass("kadenzo")) n += session.isViewable(w) ? 1 : 0;
    return n;
  };
  const int before = viewablePopups();
  const QRect icon = session.geometry(icons.front());
  session.xdotool({"mousemove", std::to_string(icon.center().x()), std::to_string(icon.center().y())});
  session.xdotool({"click", button});
  return waitUntil([&] { return viewablePopups() > before; }, 5s);
}

class ShellQuitTest : public ShellDesktopTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellQuitTest, EndsThroughTheNormalPathSendingAllNotesOffBeforeThePortGoes) {
  AppSession::Options options;
  options.jack = true;
  options.trayHost = true;
  startSession(options);
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == main; }, 5s));

  const std::string way = GetParam();
  if (way == "sigterm") {
    EXPECT_TRUE(session_->quit()) << session_->appLog();
  } else {
    if (way == "ctrl+q") {
      session_->xdotool({"key", "--clearmodifiers", "ctrl+q"});
    } else {
      ASSERT_TRUE(openTrayMenu(*session_));
      // The menu: "显示 / 隐藏悬浮窗", "打开控制台", separator, "退出" (the last, one step up from the top).
      session_->xdotool({"key", "Up", "Return"});
    }
    const auto status = session_->waitForExit(15s);
    ASSERT_TRUE(status) << "the app did not end\n" << session_->appLog();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  EXPECT_TRUE(allNotesOffOnEveryChannel(session_->midiDump()->messages()));
  EXPECT_TRUE(session_->jack()->waitForPort(session_->midiPort(), false));
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellQuitTest, ::testing::Values("ctrl+q", "tray", "sigterm"),
                         [](const ::testing::TestParamInfo<std::string>& way) {
                           return way.param == "ctrl+q" ? std::string("ControlQ")
                                  : way.param == "tray" ? std::string("TrayMenu")
                                                        : std::string("SigTerm");
                         });

// One copy per profile: a second start brings the running copy's main window to the front and
// ends, and the claim goes with the running copy even when it is killed.
class ShellSecondCopyTest : public ShellDesktopTest {};

TEST_F(ShellSecondCopyTest, ASecondStartShowsTheRunningCopysMainWindowAndEnds) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  launch();
  for (const char* running : {"the first copy", "a copy started after the first was killed"}) {
    SCOPED_TRACE(running);
    const auto main = window(AppSession::kMainWindowTitle);
    session_->closeWindow(main);
    ASSERT_TRUE(session_->waitViewable(main, false)) << "closing did not hide the main window";
    session_->startFocusHolder();

    const auto second = session_->runAnotherCopy();
    ASSERT_TRUE(second) << "the second copy did not end";
    EXPECT_TRUE(WIFEXITED(second->status) && WEXITSTATUS(second->status) == 0) << second->status;
    EXPECT_EQ(second->output, "Kadenzo 已在运行：已显示正在运行的控制台。\n");
    const auto shown = session_->findWindow(AppSession::kMainWindowTitle);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(session_->waitViewable(*shown)) << session_->appLog();
    EXPECT_TRUE(waitUntil([&] { return session_->activeWindow() == shown; }, 5s)) << "the main window is not in front";
    EXPECT_TRUE(session_->isRunning());

    std::vector<std::string> clients;
    for (const auto& port : session_->jack()->ports()) {
      if (port.starts_with("Kadenzo")) clients.push_back(port.substr(0, port.find(':')));
    }
    EXPECT_EQ(clients, std::vector<std::string>{"Kadenzo MIDI Client"}) << "one JACK client with one port";

    session_->kill();
    ASSERT_FALSE(session_->isRunning());
    launch();
  }
}

TEST_F(ShellDesktopTest, TheTrayMenuBringsBackAClosedMainWindow) {
  AppSession::Options options;
  options.trayHost = true;
  startSession(options);
  launch();
  const auto main = window(AppSession::kMainWindowTitle);
  session_->closeWindow(main);
  ASSERT_TRUE(session_->waitViewable(main, false)) << "closing did not hide the main window";
  EXPECT_TRUE(session_->isRunning()) << "closing the last window must not quit";

  // A left click opens the same menu as a right click.
  ASSERT_TRUE(openTrayMenu(*session_, "1"));
  session_->xdotool({"key", "Down", "Down", "Return"});
  const auto shown = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(session_->waitViewable(*shown));
}

}  // namespace
}  // namespace kadenzo::testing
