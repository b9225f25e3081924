// The floating panel's knob and key picker in the application binary on a private desktop, with
// a JACK MIDI receiver: what turning, dragging and picking send, and what they leave alone (the
// panel's place, the focus of the application in front).

#include <gtest/gtest.h>

#include <QRegion>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "midi/MacroCCStrategy.h"
#include "models/MIDIMapping.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "support/AppSession.h"
#include "support/FakeCredentialStore.h"
#include "support/JackMidiDump.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

// Places in the compact panel (logical pixels from its top-left corner) and in the key picker's
// popover (from its top-left corner, opening downward), as the views lay them out.
constexpr QPoint kKnobCentre{279, 47};
constexpr QPoint kKeyLabelCentre{60, 56};
constexpr QPoint kCellEMajorCentre{173, 92};
constexpr const char* kPopoverTitle = "手动更正基调";

using Message = std::vector<std::uint8_t>;

class FloatingDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSession::Options options;
    options.jack = true;
    std::string error;
    session_ = AppSession::start(std::move(options), &error);
    ASSERT_TRUE(session_) << error;
    // A known intensity to turn from.
    {
      runtime::SystemClock clock;
      platform::FileSettingsBackend backend(session_->settingsFile(), clock);
      FakeCredentialStore credentials;
      SettingsStore store(backend, credentials);
      store.setIntensity(50);
      backend.flush();
    }
    ASSERT_TRUE(session_->launch(&error)) << error;
    const auto panel = session_->findWindow(AppSession::kPanelTitle);
    ASSERT_TRUE(panel) << session_->appLog();
    panel_ = *panel;
    ASSERT_TRUE(session_->waitViewable(panel_));
    compact_ = session_->geometry(panel_);
    ASSERT_EQ(compact_.size(), QSize(328, 150));
  }

  void moveTo(QPoint p) { session_->xdotool({"mousemove", std::to_string(p.x()), std::to_string(p.y())}); }
  // Rests the pointer on the panel as a hand does before it clicks: until the panel has grown
  // under it.
  bool restOnPanel(QPoint offset) {
    moveTo(onPanel(offset));
    return session_->waitGeometry(panel_, [](const QRect& r) { return r.height() == 276; });
  }
  QPoint onPanel(QPoint offset) const { return compact_.topLeft() + offset; }

  // Waits until the receiver got `wanted` after the first `from` messages.
  bool waitForMessage(const Message& wanted, std::size_t from, std::chrono::milliseconds timeout = 5s) {
    return waitUntil(
        [&] {
          const auto all = session_->midiDump()->messages();
          return std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(), wanted) !=
                 all.end();
        },
        timeout);
  }
  std::size_t messageCount() const { return session_->midiDump()->messages().size(); }
  // The intensity control change of `percent` under the default mapping, on channel 1.
  static Message intensity(double percent) {
    const auto& mapping = MIDIMapping::defaultMapping().intensity;
    return {0xB0, static_cast<std::uint8_t>(mapping.ccNumber), static_cast<std::uint8_t>(mapping.ccValue(percent))};
  }

  std::unique_ptr<AppSession> session_;
  AppSession::Window panel_ = 0;
  QRect compact_;
};

TEST_F(FloatingDesktopTest, TheWheelAndADragOnTheKnobSendTheIntensityAndNeverMoveThePanel) {
  moveTo(onPanel(kKnobCentre));
  ASSERT_TRUE(session_->waitGeometry(panel_, [](const QRect& r) { return r.height() == 276; }))
      << "the panel does not expand under the pointer";

  // One notch up: 50 → 54 %.
  std::size_t from = messageCount();
  session_->xdotool({"click", "4"});
  EXPECT_TRUE(waitForMessage(intensity(54), from)) << session_->midiDump()->logText();

  // A press on the knob dragged up by 20 points in steps: up to 54 + 20 × 0.7 = 68 %. A change
  // within 50 ms of the last one sent is dropped, and the notch's may have gone out just now: each
  // step waits a little for its value, so that a later step goes out when an early one was dropped.
  from = messageCount();
  const auto turnedUp = [&] {
    const auto all = session_->midiDump()->messages();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), [](const Message& m) {
      return m.size() == 3 && m[0] == 0xB0 && m[1] == intensity(0)[1] && m[2] > intensity(54)[2] &&
             m[2] <= intensity(68)[2];
    });
  };
  const QPoint start = onPanel(kKnobCentre);
  session_->xdotool({"mousedown", "1"});
  for (int step = 1; step <= 4; ++step) {
    moveTo(start + QPoint(0, -5 * step));
    waitUntil(turnedUp, 300ms);
  }
  session_->xdotool({"mouseup", "1"});
  EXPECT_TRUE(waitUntil(turnedUp, 5s)) << session_->midiDump()->logText();
  EXPECT_EQ(session_->geometry(panel_).topLeft(), compact_.topLeft());
  EXPECT_FALSE(session_->waitGeometry(panel_, [&](const QRect& r) { return r.topLeft() != compact_.topLeft(); }, 300ms));
}

TEST_F(FloatingDesktopTest, ThePickerOpensWithoutTakingTheFocusAndAPickSendsRootAndScale) {
  const auto holder = session_->startFocusHolder();
  ASSERT_TRUE(holder);
  ASSERT_EQ(session_->activeWindow(), *holder);

  // Opened, then closed by a click outside it and by Esc: the other application keeps the focus
  // throughout, and nothing is sent.
  const std::size_t from = messageCount();
  for (const std::string way : {"click outside", "Esc"}) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(restOnPanel(kKeyLabelCentre)) << "the panel does not expand under the pointer";
    session_->xdotool({"click", "1"});
    const auto popover = session_->findWindow(kPopoverTitle, 10s);
    ASSERT_TRUE(popover) << session_->appLog();
    ASSERT_TRUE(session_->waitViewable(*popover));
    const QRect shown = session_->geometry(*popover);
    // Below the key label (whose bottom is 72 points below the panel's top), not over it.
    EXPECT_EQ(shown.top(), compact_.top() + 72) << "not below the label";
    EXPECT_EQ(session_->activeWindow(), *holder);
    EXPECT_EQ(session_->inputFocus(), *holder);
    if (way == "Esc") {
      session_->xdotool({"key", "Escape"});
    } else {
      moveTo({240, 500});
      session_->xdotool({"click", "1"});
    }
    EXPECT_TRUE(session_->waitViewable(*popover, false)) << "the popover stays open";
    EXPECT_EQ(session_->activeWindow(), *holder);
  }
  EXPECT_EQ(messageCount(), from);

  // Opened again, E major picked: its Root and its Scale go out (from A minor both change).
  ASSERT_TRUE(restOnPanel(kKeyLabelCentre)) << "the panel does not expand under the pointer";
  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow(kPopoverTitle, 10s);
  ASSERT_TRUE(popover);
  ASSERT_TRUE(session_->waitViewable(*popover));
  const QRect shown = session_->geometry(*popover);
  moveTo(shown.topLeft() + kCellEMajorCentre);
  session_->xdotool({"click", "1"});
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  const Message root{0xB0, static_cast<std::uint8_t>(macro.rootCC),
                     static_cast<std::uint8_t>(MacroCCStrategy::rootValue(PitchClass::E, macro))};
  const Message scale{0xB0, static_cast<std::uint8_t>(macro.scaleCC),
                      static_cast<std::uint8_t>(MacroCCStrategy::scaleValue(KeyMode::major, macro))};
  EXPECT_TRUE(waitForMessage(root, from)) << session_->midiDump()->logText();
  EXPECT_TRUE(waitForMessage(scale, from)) << session_->midiDump()->logText();
  EXPECT_TRUE(session_->waitViewable(*popover, false)) << "the popover stays open after the pick";
  EXPECT_EQ(session_->activeWindow(), *holder);
}

// With the main window in front, the panel's picker opened by a click, a click on another
// application's window closes the picker and hands that window the focus, as the click would
// without the picker: the keys typed next are that application's, and the key stays.
TEST_F(FloatingDesktopTest, AClickOnAnotherApplicationClosesThePickerAndGivesThatApplicationTheKeys) {
  const auto main = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(main);
  const auto other = session_->startFocusHolder("other-application");
  ASSERT_TRUE(other);
  ASSERT_TRUE(session_->activate(*main)) << "the main window does not come to the front";

  ASSERT_TRUE(restOnPanel(kKeyLabelCentre)) << "the panel does not expand under the pointer";
  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow(kPopoverTitle, 10s);
  ASSERT_TRUE(popover) << session_->appLog();
  ASSERT_TRUE(session_->waitViewable(*popover));
  ASSERT_EQ(session_->activeWindow(), *main);

  // A place on the other application's window that none of the application's windows covers.
  QRegion uncovered(session_->frameGeometry(*other));
  for (const AppSession::Window each : {*main, panel_, *popover}) uncovered -= session_->frameGeometry(each);
  ASSERT_FALSE(uncovered.isEmpty()) << "the other application's window is hidden";
  const std::size_t from = messageCount();
  const int typedBefore = session_->keyPressesReceived(*other);
  const QRect target = *std::max_element(uncovered.begin(), uncovered.end(), [](const QRect& a, const QRect& b) {
    return a.width() * a.height() < b.width() * b.height();
  });
  moveTo(target.center());
  session_->xdotool({"click", "1"});
  EXPECT_TRUE(session_->waitViewable(*popover, false)) << "the popover stays open";
  EXPECT_TRUE(waitUntil([&] { return session_->activeWindow() == *other; }, 5s))
      << "the click does not activate the other application";

  // Keys that would pick the next key in the picker (or act in the main window).
  session_->xdotool({"key", "--delay", "100", "Right", "Return"});
  EXPECT_TRUE(waitUntil([&] { return session_->keyPressesReceived(*other) >= typedBefore + 2; }, 5s))
      << "the other application receives " << session_->keyPressesReceived(*other) - typedBefore << " of 2 keys";
  EXPECT_EQ(messageCount(), from) << session_->midiDump()->logText();
}

// The hot key hides the panel also while its key picker is open (the picker holds the keyboard
// then), and the picker closes with it; the next press shows the panel again. The application in
// front keeps the focus throughout.
TEST_F(FloatingDesktopTest, TheHotKeyHidesThePanelWhileItsPickerIsOpen) {
  const auto holder = session_->startFocusHolder();
  ASSERT_TRUE(holder);
  ASSERT_TRUE(restOnPanel(kKeyLabelCentre)) << "the panel does not expand under the pointer";
  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow(kPopoverTitle, 10s);
  ASSERT_TRUE(popover) << session_->appLog();
  ASSERT_TRUE(session_->waitViewable(*popover));

  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(panel_, false)) << "the hot key does not hide the panel\n" << session_->appLog();
  EXPECT_TRUE(session_->waitViewable(*popover, false)) << "the picker stays open";
  EXPECT_EQ(session_->activeWindow(), *holder);

  moveTo({240, 500});
  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(panel_)) << "the hot key does not show the panel again";
  EXPECT_FALSE(session_->waitViewable(panel_, false, 300ms)) << "one press toggled twice";
  EXPECT_EQ(session_->activeWindow(), *holder);
}

// An open picker follows a screen that shrinks under it (RandR): it does not stay where the screen
// used to be.
TEST_F(FloatingDesktopTest, AnOpenPickerDoesNotStayOffAScreenThatShrinks) {
  ASSERT_TRUE(restOnPanel(kKeyLabelCentre)) << "the panel does not expand under the pointer";
  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow(kPopoverTitle, 10s);
  ASSERT_TRUE(popover) << session_->appLog();
  ASSERT_TRUE(session_->waitViewable(*popover));
  ASSERT_GT(session_->geometry(*popover).right(), 800);

  std::string error;
  ASSERT_TRUE(session_->resizeScreen(800, 600, &error)) << error;
  EXPECT_TRUE(waitUntil(
      [&] {
        return !session_->isViewable(*popover) || QRect(0, 0, 800, 600).contains(session_->geometry(*popover));
      },
      5s))
      << "the picker stays at " << session_->geometry(*popover).x() << "," << session_->geometry(*popover).y();
}

}  // namespace
}  // namespace kadenzo::testing
