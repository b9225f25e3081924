#include "platform/linux/GlobalHotKey.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xcb's XKB header names a structure member `explicit`, a keyword of C++.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include "runtime/Log.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

namespace {

constexpr std::string_view kComponent = "hotkey";

// Key symbols of the modifier keys (X11 keysymdef values).
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kMetaL = 0xffe7;
constexpr xcb_keysym_t kMetaR = 0xffe8;
constexpr xcb_keysym_t kNumLock = 0xff7f;

// X key codes are 8-bit.
using KeySet = std::bitset<256>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

class EventFd {
 public:
  EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) close(fd_);
  }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

// What registering needs from the display's keymap.
struct Keymap {
  std::vector<xcb_keycode_t> keyCodes;  // key codes that type the combination's key
  std::uint16_t superMask = 0;          // the modifier bit of Super_L/Super_R
  std::uint16_t altMask = 0;            // the modifier bit of Alt_L/Alt_R, else of Meta_L/Meta_R
  std::uint16_t numLockMask = 0;
  KeySet superKeys;  // every key that sets superMask
  KeySet altKeys;    // every key that sets altMask
};

std::string describe(const GlobalHotKey::Combination& combination) {
  std::string text;
  if (combination.super) text += "Super+";
  if (combination.alt) text += "Alt+";
  const char key = combination.key;
  text += (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
  return text;
}

// The combination's key as its lower-case key symbol (Latin letters and digits are their ASCII
// codes), or none when it is not a letter or digit.
std::optional<xcb_keysym_t> keySymbolOf(char key) {
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) return static_cast<xcb_keysym_t>(key);
  return std::nullopt;
}

std::optional<Keymap> readKeymap(xcb_connection_t* c, xcb_keysym_t keySymbol, std::string* error) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_keycode_t first = setup->min_keycode;
  const int count = setup->max_keycode - first + 1;
  const auto keyboardCookie = xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count));
  const auto modifierCookie = xcb_get_modifier_mapping(c);
  const XcbPtr<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(c, keyboardCookie, nullptr));
  const XcbPtr<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(c, modifierCookie, nullptr));
  if (!keyboard || !modifiers) {
    *error = "the display did not answer with its keymap";
    return std::nullopt;
  }

  const int perKey = keyboard->keysyms_per_keycode;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keyboard.get());
  const int symbolCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
  const auto hasSymbol = [&](xcb_keycode_t code, int columns, auto&& matches) {
    if (code < first) return false;
    const int base = (code - first) * perKey;
    for (int column = 0; column < columns && column < perKey && base + column < symbolCount; ++column) {
      if (matches(symbols[base + column])) return true;
    }
    return false;
  };

  Keymap map;
  // The first group's two levels: the key's own letter, not what another layout puts there.
  const xcb_keysym_t upper = keySymbol >= 'a' && keySymbol <= 'z' ? keySymbol - 'a' + 'A' : keySymbol;
  for (int code = first; code <= setup->max_keycode; ++code) {
    const auto key = static_cast<xcb_keycode_t>(code);
    if (hasSymbol(key, 2, [&](xcb_keysym_t s) { return s == keySymbol || s == upper; })) map.keyCodes.push_back(key);
  }

  // Each of the eight modifiers (Shift, Lock, Control, Mod1 ... Mod5) lists the keys that set it.
  const int perModifier = modifiers->keycodes_per_modifier;
  const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
  std::array<KeySet, 8> setters;
  std::optional<int> superRow, altRow, metaRow, numLockRow;
  for (int row = 0; row < 8; ++row) {
    for (int i = 0; i < perModifier; ++i) {
      const xcb_keycode_t code = modifierKeys[row * perModifier + i];
      if (code == 0) continue;
      setters[static_cast<std::size_t>(row)].set(code);
      const auto is = [&](xcb_keysym_t a, xcb_keysym_t b) {
        return hasSymbol(code, perKey, [&](xcb_keysym_t s) { return s == a || s == b; });
      };
      if (!superRow && is(kSuperL, kSuperR)) superRow = row;
      if (!altRow && is(kAltL, kAltR)) altRow = row;
      if (!metaRow && is(kMetaL, kMetaR)) metaRow = row;
      if (!numLockRow && is(kNumLock, kNumLock)) numLockRow = row;
    }
  }
  if (!altRow) altRow = metaRow;
  if (superRow) {
    map.superMask = static_cast<std::uint16_t>(1u << *superRow);
    map.superKeys = setters[static_cast<std::size_t>(*superRow)];
  }
  if (altRow) {
    map.altMask = static_cast<std::uint16_t>(1u << *altRow);
    map.altKeys = setters[static_cast<std::size_t>(*altRow)];
  }
  if (numLockRow) map.numLockMask = static_cast<std::uint16_t>(1u << *numLockRow);
  return map;
}

// The combination's modifiers, and the same with each lock that may be on as well.
std::vector<std::uint16_t> grabVariants(const Keymap& map, const GlobalHotKey::Combination& combination) {
  const std::uint16_t base = static_cast<std::uint16_t>((combination.super ? map.superMask : 0) |
                                                        (combination.alt ? map.altMask : 0));
  std::vector<std::uint16_t> variants{base, static_cast<std::uint16_t>(base | XCB_MOD_MASK_LOCK)};
  if (map.numLockMask != 0) {
    variants.push_back(static_cast<std::uint16_t>(base | map.numLockMask));
    variants.push_back(static_cast<std::uint16_t>(base | map.numLockMask | XCB_MOD_MASK_LOCK));
  }
  return variants;
}

void ungrab(xcb_connection_t* c, xcb_window_t root, const Keymap& map, const GlobalHotKey::Combination& combination) {
  for (const auto code : map.keyCodes) {
    for (const auto modifiers : grabVariants(map, combination)) xcb_ungrab_key(c, code, root, modifiers);
  }
  xcb_flush(c);
}

// Grabs every variant, or none of them: a combination that fires only with Num Lock off would
// puzzle the user more than the fall-back does.
bool grab(xcb_connection_t* c, xcb_window_t root, const Keymap& map, const GlobalHotKey::Combination& combination) {
  std::vector<xcb_void_cookie_t> cookies;
  for (const auto code : map.keyCodes) {
    for (const auto modifiers : grabVariants(map, combination)) {
      cookies.push_back(xcb_grab_key_checked(c, 0, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  bool refused = false;
  for (const auto cookie : cookies) {
    if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) refused = true;
  }
  if (refused) ungrab(c, root, map, combination);
  return !refused;
}

// While a key is held the server repeats its press. By default every repeat reaches a grabbing
// client as a release and a new press, and the new press activates the grab again, so it would
// fire again; with detectable auto-repeat the release is left out and the repeat shows as a
// second press of a key that is still down.
bool enableDetectableAutoRepeat(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!xkb || !xkb->present) return false;
  const XcbPtr<xcb_xkb_use_extension_reply_t> use(
      xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  if (!use || !use->supported) return false;
  const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  const XcbPtr<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
  return flags && (flags->value & flag) != 0;
}

// Raw key events of the master keyboards on the root window. Since XInput 2.1 they reach every
// client that selects them, also while another client grabs the keyboard or the key; 2.0 sent
// them to the grabbing client only, which is exactly the case the fall-back is for.
std::optional<std::uint8_t> selectRawKeyEvents(xcb_connection_t* c, xcb_window_t root, std::string* error) {
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
  if (!xi || !xi->present) {
    *error = "the display has no XInput extension";
    return std::nullopt;
  }
  const XcbPtr<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
    *error = "the display's XInput is older than 2.1";
    return std::nullopt;
  }
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         static_cast<std::uint32_t>(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS) |
             static_cast<std::uint32_t>(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)};
  if (XcbPtr<xcb_generic_error_t> failed{
          xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.header))}) {
    *error = "the display refused raw key events";
    return std::nullopt;
  }
  return xi->major_opcode;
}

// The keys that are down now; raw events only tell what changes afterwards.
KeySet keysDown(xcb_connection_t* c) {
  KeySet down;
  const XcbPtr<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
  if (!keymap) return down;
  for (std::size_t byte = 0; byte < 32; ++byte) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      if ((keymap->keys[byte] >> bit) & 1u) down.set(byte * 8 + bit);
    }
  }
  return down;
}

}  // namespace

struct GlobalHotKey::Delivery {
  Handler handler;  // main thread only; cleared by unregister()
};

struct GlobalHotKey::Session {
  Connection x;
  xcb_window_t root = XCB_WINDOW_NONE;
  Combination combination;
  Keymap keymap;
  Mode mode = Mode::none;
  std::uint8_t inputOpcode = 0;  // rawEvents: the XInput extension's major opcode
  KeySet heldAtStart;            // rawEvents: keys down when watching began
  EventFd wake;
  std::shared_ptr<Delivery> delivery;
};

GlobalHotKey::GlobalHotKey(runtime::MainQueue& mainQueue) : mainQueue_(mainQueue) {}

GlobalHotKey::~GlobalHotKey() { unregister(); }

GlobalHotKey::Mode GlobalHotKey::registerHotKey(Combination combination, Handler handler) {
  unregister();
  const std::string name = describe(combination);
  const auto off = [&](const std::string& why) {
    runtime::logWarning(kComponent, "global hot key " + name + " is off: " + why);
    return Mode::none;
  };

  const auto keySymbol = keySymbolOf(combination.key);
  if (!keySymbol) return off("only letters and digits can be the key");
  const char* display = std::getenv("DISPLAY");
  if (!display || *display == '\0') return off("no X11 display (DISPLAY is not set)");

  auto session = std::make_unique<Session>();
  int screenNumber = 0;
  session->x.reset(xcb_connect(nullptr, &screenNumber));
  xcb_connection_t* c = session->x.get();
  if (xcb_connection_has_error(c) != 0) return off(std::string("cannot connect to the X display ") + display);
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return off(std::string("the X display ") + display + " has no such screen");
  session->root = screens.data->root;
  session->combination = combination;

  std::string error;
  auto keymap = readKeymap(c, *keySymbol, &error);
  if (!keymap) return off(error);
  if (keymap->keyCodes.empty()) return off("no key of the keymap types it");
  if (combination.super && keymap->superMask == 0) return off("the keymap has no Super modifier");
  if (combination.alt && keymap->altMask == 0) return off("the keymap has no Alt modifier");
  session->keymap = std::move(*keymap);
  if (session->wake.fd() < 0) return off("no event descriptor for the reading thread");

  if (grab(c, session->root, session->keymap, combination)) {
    session->mode = Mode::grab;
    if (!enableDetectableAutoRepeat(c)) {
      runtime::logWarning(kComponent, "no detectable auto-repeat: holding " + name + " may fire repeatedly");
    }
    runtime::logInfo(kComponent, "global hot key " + name + " grabbed on the root window");
  } else {
    const auto opcode = selectRawKeyEvents(c, session->root, &error);
    if (!opcode) return off("another client holds it and " + error);
    session->mode = Mode::rawEvents;
    session->inputOpcode = *opcode;
    session->heldAtStart = keysDown(c);
    runtime::logInfo(kComponent, "global hot key " + name + " is held by another client; watching raw key events");
  }

  delivery_ = std::make_shared<Delivery>(Delivery{std::move(handler)});
  session->delivery = delivery_;
  mode_.store(session->mode);
  session_ = std::move(session);
  thread_ = std::thread([this, s = session_.get()] { run(*s); });
  pthread_setname_np(thread_.native_handle(), "kadenzo.hotkey");
  return session_->mode;
}

void GlobalHotKey::unregister() {
  if (session_) {
    session_->wake.signal();
    if (thread_.joinable()) thread_.join();
    if (session_->mode == Mode::grab && xcb_connection_has_error(session_->x.get()) == 0) {
      ungrab(session_->x.get(), session_->root, session_->keymap, session_->combination);
    }
    session_.reset();  // closing the connection ends the raw-event selection too
  }
  if (delivery_) delivery_->handler = nullptr;
  delivery_.reset();
  mode_.store(Mode::none);
}

bool GlobalHotKey::isGrabbedCombination(std::uint32_t keyCode, std::uint32_t state) const {
  if (!session_ || mode() != Mode::grab) return false;
  if (keyCode > 0xff) return false;
  const Keymap& map = session_->keymap;
  if (std::find(map.keyCodes.begin(), map.keyCodes.end(), static_cast<xcb_keycode_t>(keyCode)) == map.keyCodes.end()) {
    return false;
  }
  const auto variants = grabVariants(map, session_->combination);
  // The state's eight modifier bits (the buttons above them do not matter to a key grab).
  const auto modifiers = static_cast<std::uint16_t>(state & 0xff);
  return std::find(variants.begin(), variants.end(), modifiers) != variants.end();
}

void GlobalHotKey::run(Session& session) {
  xcb_connection_t* c = session.x.get();
  const bool raw = session.mode == Mode::rawEvents;
  KeySet combinationKeys;
  for (const auto code : session.keymap.keyCodes) combinationKeys.set(code);

  // Raw events carry no modifier state, so the modifiers are followed here: every raw press and
  // release of a key that sets Super or Alt, in the order the server sent them, on top of the
  // keys that were down when watching began. Asking the server for its modifier state when the
  // key's press arrives (XKB GetState) would answer with the state at the time of the question,
  // which is already past the press when the modifiers are let go quickly: a tool such as
  // xdotool lets them go within milliseconds. Locked and latched modifiers (sticky keys) are not
  // seen this way; the combination is meant to be held.
  KeySet down = session.heldAtStart;
  // The combination's key is down: a second press before its release is a repeat.
  bool keyDown = false;

  const auto fire = [&] {
    mainQueue_.post([delivery = session.delivery] {
      if (auto handler = delivery->handler) handler();
    });
  };
  const auto modifiersMatch = [&] {
    const bool super = (down & session.keymap.superKeys).any();
    const bool alt = (down & session.keymap.altKeys).any();
    return super == session.combination.super && alt == session.combination.alt;
  };

  const auto handle = [&](const xcb_generic_event_t* event) {
    const int type = event->response_type & 0x7f;
    if (!raw && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)) {
      // With the grab only the combination (and keys pressed while it is active) arrive here.
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      if (!combinationKeys.test(key->detail)) return;
      if (type == XCB_KEY_RELEASE) {
        keyDown = false;
      } else if (!keyDown) {
        keyDown = true;
        fire();
      }
      return;
    }
    if (!raw || type != XCB_GE_GENERIC) return;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != session.inputOpcode) return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
    const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
    if (key->detail > 255) return;
    const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
    down.set(key->detail, press);
    if (!combinationKeys.test(key->detail)) return;
    if (!press) {
      keyDown = false;
      return;
    }
    // X.Org servers send no raw events for auto-repeat; the protocol lets a server send them
    // marked as repeats, without a release in between.
    const bool repeat = keyDown || (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
    keyDown = true;
    if (!repeat && modifiersMatch()) fire();
  };

  for (;;) {
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) handle(event.get());
    if (xcb_connection_has_error(c) != 0) {
      runtime::logWarning(kComponent, "lost the connection to the X display; the global hot key is off");
      mode_.store(Mode::none);
      return;
    }
    std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(c), POLLIN, 0}, {session.wake.fd(), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      runtime::logWarning(kComponent, "cannot wait for key events; the global hot key is off");
      mode_.store(Mode::none);
      return;
    }
    if (fds[1].revents != 0) return;
  }
}

}  // namespace kadenzo
