#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kadenzo {

namespace runtime {
class MainQueue;
}

// One system-wide key combination on an X11 display (also XWayland), Super+Alt+K by default,
// that calls a handler on the main queue whichever application has the focus.
//
// Registration opens a connection of its own to $DISPLAY and ends in one of these modes:
// - grab: a passive key grab of the combination on the root window, also with Caps Lock, Num Lock
//   and both on. The press never reaches the focused application and the focus does not move.
//   Only the exact combination fires: with Shift or Control held as well it does not.
// - rawEvents: the display refused the grab (another client holds the combination). XInput 2 raw
//   key events on the root window, which a client receives whoever grabs the key, stand in for
//   it. A press of the key fires when Super is held if and only if the combination has Super, and
//   Alt likewise; Shift and Control do not matter. So Super+Alt+K, Super+Alt+Shift+K and
//   Ctrl+Super+Alt+K fire; K, Super+K and Alt+K do not. The press still reaches the client that
//   holds the grab (or the focused application).
// - none: no display (DISPLAY unset, as in a pure Wayland session, or no server answers), no key
//   of the keymap types the combination's key, the keymap has no Super or Alt modifier, or
//   neither facility is available. Nothing fires; one warning in the log says why.
// Super and Alt are the modifiers that the display's modifier map gives to the Super_L/Super_R
// keys and to the Alt_L/Alt_R keys (else Meta_L/Meta_R). The keymap is read once, at
// registration.
//
// Each press fires once: a held key that repeats does not fire again. The handler runs on the
// main queue, one turn after the press was read. When the connection to the display is lost the
// hot key turns off (mode none, one warning in the log).
//
// Threads: registerHotKey, unregister and the destructor on the main queue's thread; mode() from
// any thread. Key events are read on a thread of this object's own, which only posts to the main
// queue. The queue must outlive this object. After unregister() returns the handler is never
// called again, also not by a task that was posted before.
class GlobalHotKey final {
 public:
  enum class Mode { none, grab, rawEvents };

  struct Combination {
    char key = 'k';  // a letter a-z or a digit 0-9 (an upper-case letter counts as its lower case)
    bool super = true;
    bool alt = true;
  };

  using Handler = std::function<void()>;

  explicit GlobalHotKey(runtime::MainQueue& mainQueue);
  ~GlobalHotKey();
  GlobalHotKey(const GlobalHotKey&) = delete;
  GlobalHotKey& operator=(const GlobalHotKey&) = delete;

  // Unregisters what was registered before, then registers `combination` calling `handler`.
  // Returns the mode it got. Blocks only for a few round trips to the display (a local display
  // answers at once, a remote one as fast as its network).
  Mode registerHotKey(Combination combination, Handler handler);
  // Releases the grab or the raw-event watch, ends the reading thread and drops the handler.
  // Idempotent.
  void unregister();

  // What is active now: none before registering, after unregistering, after a failed
  // registration and after the connection to the display was lost.
  [[nodiscard]] Mode mode() const { return mode_.load(); }

  // Whether a key press that one of this application's own windows received is the grabbed
  // combination: true only in grab mode, for a key that types the combination's key with exactly
  // its modifiers (Caps Lock and Num Lock aside), as the grab would have fired. While a window of
  // the application holds the keyboard (a popup's keyboard grab) the display hands the combination
  // to that window instead of to the hot key's grab, so the application takes it there. `keyCode`
  // and `state` are the press's X key code and modifier state. Main thread.
  [[nodiscard]] bool isGrabbedCombination(std::uint32_t keyCode, std::uint32_t state) const;

 private:
  struct Delivery;
  struct Session;
  void run(Session& session);

  runtime::MainQueue& mainQueue_;

  // Main thread only.
  std::shared_ptr<Delivery> delivery_;  // shared with the posted tasks: they check it is still set
  std::unique_ptr<Session> session_;    // present while a reading thread exists
  std::thread thread_;

  // Atomic: the reading thread sets none when the display goes away.
  std::atomic<Mode> mode_{Mode::none};
};

}  // namespace kadenzo
