#include "platform/linux/GlobalHotKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/XvfbSession.h"

// Xlib last: its macros (None, Bool, Status ...) must not meet the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using Mode = GlobalHotKey::Mode;

// Xlib reports protocol errors through one process-wide handler; the test's client is the only
// Xlib user of this process, so a plain variable serves.
int lastXError = 0;
int recordXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

// Another X client of the test's own, the way an application is one: a focused window that
// hears its key presses, and a key grab of its own.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    XSetErrorHandler(recordXError);
    root_ = DefaultRootWindow(display_);
    k_ = XKeysymToKeycode(display_, XK_k);
  }
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr && k_ != 0; }
  [[nodiscard]] KeyCode keyCode(KeySym symbol) const { return XKeysymToKeycode(display_, symbol); }

  // A mapped top-level window that hears its key presses.
  ::Window createWindow() {
    window_ = XCreateSimpleWindow(display_, root_, 100, 100, 300, 200, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    return window_;
  }

  // Asks the window manager to activate the window (mapping it again first, for a window the
  // manager may have missed while starting).
  void activate() {
    XMapWindow(display_, window_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }

  [[nodiscard]] bool windowHasFocus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

  // Grabs Super+Alt+K as Mod4+Mod1, where Xvfb's default keymap puts Super_L and Alt_L; false
  // when another client holds it.
  bool grabCombination() {
    lastXError = 0;
    XGrabKey(display_, k_, Mod4Mask | Mod1Mask, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    return lastXError == 0;
  }

  void setAutoRepeat(unsigned delayMs, unsigned intervalMs) {
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(display_, False);
  }

  // Reads every event the server has sent so far (a round trip first, so that nothing sent
  // before this call is still on its way).
  void readEvents() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && event.xkey.keycode == k_) {
        if (event.xkey.window == window_) ++kTypedIntoWindow;
        if (event.xkey.window == root_) {
          ++kGrabbed;
          if ((event.xkey.state & (Mod4Mask | Mod1Mask)) == (Mod4Mask | Mod1Mask)) ++kGrabbedWithSuperAlt;
        }
      }
    }
  }

  int kTypedIntoWindow = 0;      // K presses the focused window got
  int kGrabbed = 0;              // K presses this client's grab got
  int kGrabbedWithSuperAlt = 0;  // ... with Mod4 and Mod1 in their state

 private:
  Display* display_;
  ::Window root_ = 0;
  ::Window window_ = 0;
  KeyCode k_ = 0;
};

// Counts the presses of K that the server processes, whoever receives them, through the RECORD
// extension. Auto-repeats show here too (raw XInput events leave them out).
class KeyRecorder {
 public:
  explicit KeyRecorder(const std::string& display)
      : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {}
  ~KeyRecorder() {
    // The data connection takes no other request while it records: end the recording through
    // the control connection first.
    if (context_ != 0) {
      XRecordDisableContext(control_, context_);
      XRecordFreeContext(control_, context_);
      XSync(control_, False);
    }
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
  }
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  bool start() {
    if (!control_ || !data_) return false;
    k_ = XKeysymToKeycode(control_, XK_k);
    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(control_, &major, &minor)) return false;
    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    // The data connection does nothing else: its replies are the recorded events.
    return context_ != 0 && XRecordEnableContextAsync(data_, context_, &KeyRecorder::intercept,
                                                      reinterpret_cast<XPointer>(this)) != 0;
  }

  // Reads what has been recorded so far.
  int kPresses() {
    XRecordProcessReplies(data_);
    return kPresses_;
  }

 private:
  static void intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<KeyRecorder*>(closure);
    // A recorded device event is the event's wire form: type, then the key code.
    if (data->category == XRecordFromServer && data->data_len > 0 && (data->data[0] & 0x7f) == KeyPress &&
        data->data[1] == self->k_) {
      ++self->kPresses_;
    }
    XRecordFreeData(data);
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  KeyCode k_ = 0;
  int kPresses_ = 0;
};

// The main queue of the test, counting what is posted to it.
class CountingQueue final : public runtime::MainQueue {
 public:
  explicit CountingQueue(runtime::MainQueue& inner) : inner_(inner) {}
  void post(Task task) override {
    ++posts;
    inner_.post(std::move(task));
  }
  runtime::TimerHandle postAfter(runtime::Duration delay, Task task) override {
    return inner_.postAfter(delay, std::move(task));
  }
  runtime::TimerHandle repeatEvery(runtime::Duration interval, Task task) override {
    return inner_.repeatEvery(interval, std::move(task));
  }
  [[nodiscard]] bool isMainThread() const override { return inner_.isMainThread(); }

  std::atomic<int> posts{0};

 private:
  runtime::MainQueue& inner_;
};

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto result = testing::runCommand(argv, {}, 10000ms);
  ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Presses and releases each of the given key combinations in turn (xdotool's names).
void press(const std::vector<std::string>& combinations) {
  std::vector<std::string> arguments{"key"};
  arguments.insert(arguments.end(), combinations.begin(), combinations.end());
  xdotool(arguments);
}
void press(const std::string& combination) { press(std::vector<std::string>{combination}); }

class GlobalHotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    x = testing::XvfbSession::start(&error);
    ASSERT_TRUE(x) << error;
    ASSERT_TRUE(x->startWindowManager(&error)) << error;
    x->exportDisplay();
    other = std::make_unique<OtherClient>(x->display());
    ASSERT_TRUE(other->ok());
    other->createWindow();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          if (other->windowHasFocus()) return true;
          other->activate();
          return false;
        },
        10000ms, 100ms))
        << "the other client's window never got the focus";
    sentinel = std::make_unique<GlobalHotKey>(loop);
    ASSERT_EQ(sentinel->registerHotKey({'l', true, true}, [this] { ++sentinelCalls; }), Mode::grab);
  }

  [[nodiscard]] GlobalHotKey::Handler countingHandler() {
    return [this] {
      ++calls;
      if (!loop.isMainThread()) offMainThread = true;
    };
  }

  // Presses a second hot key (Super+Alt+L) and runs the main queue until that one has fired and
  // the handler under test has been called at least `n` times in all; true when exactly `n`.
  // The display sends the key events in order and each hot key reads its own at once, so what
  // the earlier presses caused has arrived by the time the later one fires: a surplus shows.
  bool settlesAt(int n) {
    const int mark = sentinelCalls;
    press("super+alt+l");
    loop.runUntil([&] { return sentinelCalls > mark && calls >= n; }, 10s);
    return calls == n;
  }

  // Holds Super+Alt+K down until the server has repeated K a few times, running the main queue
  // meanwhile, then lets go.
  void holdCombinationUntilItRepeats() {
    KeyRecorder recorder(x->display());
    ASSERT_TRUE(recorder.start());
    other->setAutoRepeat(200, 30);
    xdotool({"keydown", "super+alt+k"});
    const bool repeated = loop.runUntil([&] { return recorder.kPresses() >= 4; }, 10s);
    xdotool({"keyup", "super+alt+k"});
    ASSERT_TRUE(repeated) << "the held key did not repeat";
  }

  // Runs the main queue until everything posted before this call has run.
  void drainMainQueue() {
    bool reached = false;
    loop.post([&] { reached = true; });
    ASSERT_TRUE(loop.runUntil([&] { return reached; }, 10s));
  }

  std::unique_ptr<testing::XvfbSession> x;
  std::unique_ptr<OtherClient> other;
  runtime::EventLoop loop;
  CountingQueue queue{loop};
  int calls = 0;
  bool offMainThread = false;
  std::unique_ptr<GlobalHotKey> sentinel;
  int sentinelCalls = 0;
};

TEST_F(GlobalHotKeyTest, GrabFiresOncePerPressWhileTheFocusStaysWithTheFrontApplication) {
  GlobalHotKey hotKey(queue);
  ASSERT_EQ(hotKey.registerHotKey({}, countingHandler()), Mode::grab);
  EXPECT_EQ(hotKey.mode(), Mode::grab);

  press("super+alt+k");
  ASSERT_TRUE(settlesAt(1)) << calls;
  other->readEvents();
  EXPECT_TRUE(other->windowHasFocus());
  EXPECT_EQ(other->kTypedIntoWindow, 0) << "the grabbed key must not reach the focused application";

  // Locks that are on do not hide the combination.
  const std::vector<std::vector<std::string>> lockCases{{"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock", "Num_Lock"}};
  for (const auto& locks : lockCases) {
    SCOPED_TRACE(locks.back() + " of " + std::to_string(locks.size()));
    const int before = calls;
    press(locks);  // on
    press("super+alt+k");
    EXPECT_TRUE(settlesAt(before + 1)) << calls;
    press(locks);  // off again
  }

  // Held down, the key repeats; it still fires once, and the next press fires again.
  const int beforeHold = calls;
  holdCombinationUntilItRepeats();
  EXPECT_TRUE(settlesAt(beforeHold + 1)) << calls;
  press("super+alt+k");
  EXPECT_TRUE(settlesAt(beforeHold + 2)) << calls;

  other->readEvents();
  EXPECT_TRUE(other->windowHasFocus());
  EXPECT_EQ(other->kTypedIntoWindow, 0);
  EXPECT_FALSE(offMainThread);
}

TEST_F(GlobalHotKeyTest, FallsBackToRawKeyEventsWhenAnotherClientHoldsTheCombination) {
  ASSERT_TRUE(other->grabCombination());
  GlobalHotKey hotKey(queue);
  ASSERT_EQ(hotKey.registerHotKey({}, countingHandler()), Mode::rawEvents);
  EXPECT_EQ(hotKey.mode(), Mode::rawEvents);

  struct Case {
    const char* keys;
    int fires;
  };
  const Case cases[] = {
      {"super+alt+k", 1},      {"super+alt+shift+k", 1}, {"ctrl+super+alt+k", 1}, {"alt+super+k", 1},
      {"k", 0},                {"super+k", 0},           {"alt+k", 0},            {"super+alt+j", 0},
      {"ctrl+shift+k", 0},     {"Super_R+Alt_R+k", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const int expected = calls + c.fires;
    press(c.keys);
    EXPECT_TRUE(settlesAt(expected)) << "calls: " << calls << ", expected " << expected;
  }

  other->readEvents();
  EXPECT_GT(other->kGrabbedWithSuperAlt, 0) << "xdotool's super+alt+k should carry Mod4+Mod1";
  EXPECT_EQ(other->kGrabbedWithSuperAlt, other->kGrabbed);

  // Held down, the key repeats; it fires once.
  const int beforeHold = calls;
  holdCombinationUntilItRepeats();
  EXPECT_TRUE(settlesAt(beforeHold + 1)) << calls;
  EXPECT_FALSE(offMainThread);
}

// A press that one of the application's own windows receives (while it holds the keyboard, the
// display gives the combination to it instead of to the grab) is the combination exactly when the
// grab would have fired for it: in grab mode, the key with Super and Alt and nothing but locks.
TEST_F(GlobalHotKeyTest, APressTheApplicationReceivesIsTheGrabbedCombinationAsTheGrabWouldFire) {
  const unsigned k = other->keyCode(XK_k);
  const unsigned l = other->keyCode(XK_l);
  // Xvfb's keymap: Super is Mod4, Alt Mod1, Num Lock Mod2.
  const unsigned superAlt = Mod4Mask | Mod1Mask;
  const struct {
    const char* name;
    unsigned keyCode;
    unsigned state;
    bool combination;
  } presses[] = {
      {"Super+Alt+K", k, superAlt, true},
      {"with Caps Lock on", k, superAlt | LockMask, true},
      {"with Num Lock on", k, superAlt | Mod2Mask, true},
      {"with both locks on", k, superAlt | LockMask | Mod2Mask, true},
      {"with a mouse button held", k, superAlt | Button1Mask, true},
      {"with Shift", k, superAlt | ShiftMask, false},
      {"with Control", k, superAlt | ControlMask, false},
      {"Super+K", k, Mod4Mask, false},
      {"Alt+K", k, Mod1Mask, false},
      {"K", k, 0, false},
      {"Super+Alt+L", l, superAlt, false},
  };
  GlobalHotKey hotKey(queue);
  EXPECT_FALSE(hotKey.isGrabbedCombination(k, superAlt)) << "not registered";
  ASSERT_EQ(hotKey.registerHotKey({}, countingHandler()), Mode::grab);
  for (const auto& p : presses) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(hotKey.isGrabbedCombination(p.keyCode, p.state), p.combination);
  }
  hotKey.unregister();
  EXPECT_FALSE(hotKey.isGrabbedCombination(k, superAlt)) << "unregistered";

  // Watching raw key events, the hot key hears every press itself: the application takes none.
  ASSERT_TRUE(other->grabCombination());
  ASSERT_EQ(hotKey.registerHotKey({}, countingHandler()), Mode::rawEvents);
  EXPECT_FALSE(hotKey.isGrabbedCombination(k, superAlt));
}

TEST_F(GlobalHotKeyTest, AfterUnregisterNothingFiresNotEvenAPressAlreadyPosted) {
  GlobalHotKey hotKey(queue);
  ASSERT_EQ(hotKey.registerHotKey({}, countingHandler()), Mode::grab);

  // The press reaches the main queue, but unregistering comes first.
  press("super+alt+k");
  ASSERT_TRUE(testing::waitUntil([&] { return queue.posts.load() == 1; }, 10000ms));
  hotKey.unregister();
  EXPECT_EQ(hotKey.mode(), Mode::none);
  drainMainQueue();
  EXPECT_EQ(calls, 0);

  // The grab is released: the other client can take the combination now, and gets its press.
  ASSERT_TRUE(other->grabCombination());
  press("super+alt+k");
  ASSERT_TRUE(loop.runUntil(
      [&] {
        other->readEvents();
        return other->kGrabbed == 1;
      },
      10s));
  drainMainQueue();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(queue.posts.load(), 1);

  hotKey.unregister();
  EXPECT_EQ(hotKey.mode(), Mode::none);

  // Registered anew it works again, with the new handler only (the other client holds the
  // grab now, so through raw events).
  int newCalls = 0;
  ASSERT_EQ(hotKey.registerHotKey({}, [&] { ++newCalls; }), Mode::rawEvents);
  press("super+alt+k");
  EXPECT_TRUE(loop.runUntil([&] { return newCalls == 1; }, 10s));
  EXPECT_EQ(calls, 0);
}

TEST(GlobalHotKeyLostDisplayTest, TurnsOffWhenTheDisplayGoesAway) {
  std::string error;
  auto x = testing::XvfbSession::start(&error);
  ASSERT_TRUE(x) << error;
  x->exportDisplay();
  runtime::EventLoop loop;
  testing::LogCapture log;
  GlobalHotKey hotKey(loop);
  ASSERT_EQ(hotKey.registerHotKey({}, [] {}), Mode::grab);

  x.reset();
  EXPECT_TRUE(testing::waitUntil([&] { return hotKey.mode() == Mode::none; }, 10000ms));
  EXPECT_TRUE(log.contains("hotkey: lost the connection to the X display"));
  hotKey.unregister();
  EXPECT_EQ(hotKey.mode(), Mode::none);
}

TEST(GlobalHotKeyWithoutDisplayTest, RegistrationFailsQuietlyWithOneLogLine) {
  struct Case {
    const char* name;
    std::optional<std::string> display;
    GlobalHotKey::Combination combination;
    const char* reason;
  };
  const Case cases[] = {
      {"DISPLAY unset (Wayland)", std::nullopt, {}, "DISPLAY is not set"},
      {"DISPLAY empty", "", {}, "DISPLAY is not set"},
      {"no server on the display", ":60999", {}, "cannot connect to the X display :60999"},
      {"not a letter or digit", ":60999", {'%', true, true}, "only letters and digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ScopedEnvironment display("DISPLAY", c.display);
    runtime::EventLoop loop;
    testing::LogCapture log;
    GlobalHotKey hotKey(loop);
    bool called = false;
    EXPECT_EQ(hotKey.registerHotKey(c.combination, [&] { called = true; }), Mode::none);
    EXPECT_EQ(hotKey.mode(), Mode::none);
    hotKey.unregister();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("hotkey: global hot key"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace kadenzo
