/*
 * Talks to the X server over Qt's own xcb connection for things the windows need beyond Qt's
 * interface: compositor detection, window manager hints, activation, pointer state and resizing.
 * Without an X11 connection the queries answer false and the other functions do nothing, except
 * resizeKeepingPosition(), which falls back to Qt. Most requests to the window manager go through
 * sendToRoot() and are only queued, so the callers flush afterwards. Queries wait for a reply, and
 * each reply is freed here.
 */
#include "app/X11Desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kadenzo::app::x11 {

namespace {

// Null without an application object or when Qt runs on a platform other than X11. The connection
// belongs to Qt and must not be closed here.
xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE means that the
  // request failed, not that the name is unused.
  const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == number) return it.data;
  }
  return nullptr;
}

// Sends a client message about `window` to the root window, as EWMH asks of clients.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3 = 1) {
  // xcb_send_event() reads a full 32-byte event, so the fields not set below must be zero.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  event.data.data32[3] = d3;  // 1 for a normal application
  // With these masks the event reaches whoever redirects the root's children, which is the window
  // manager, and not the window named in it.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// The client window (the one carrying WM_STATE) at or below the top-level `window`, searched level
// by level as the window manager's frames nest it; none for windows the window manager does not
// manage.
xcb_window_t clientWindowOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState) {
  // The top-level window itself and three generations below it; the limit bounds the number of
  // round trips in deep window trees.
  constexpr int kLevels = 4;
  std::vector<xcb_window_t> level{window};
  for (int depth = 0; depth < kLevels && !level.empty(); ++depth) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(level.size());
    // All requests of a level go out before the first reply is awaited, so a level costs about one
    // round trip. Length 0 fetches no data: the reply's type alone tells whether the property
    // exists.
    for (const xcb_window_t each : level) cookies.push_back(xcb_get_property(c, 0, each, wmState, XCB_ATOM_ANY, 0, 0));
    xcb_window_t found = XCB_NONE;
    for (std::size_t i = 0; i < level.size(); ++i) {
      // The loop goes on after a match so that each reply is collected and freed. A window
      // destroyed in the meantime yields a null reply and counts as no match.
      xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], nullptr);
      if (reply && reply->type != XCB_ATOM_NONE && found == XCB_NONE) found = level[i];
      std::free(reply);
    }
    if (found != XCB_NONE) return found;
    std::vector<xcb_window_t> next;
    for (const xcb_window_t each : level) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, each), nullptr);
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree);
      next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
      std::free(tree);
    }
    level = std::move(next);
  }
  return XCB_NONE;
}

}  // namespace

bool available() { return connection() != nullptr; }

bool hasCompositor() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string text(display);
    // Only a dot after the last colon starts a screen number: \":0.1\" gives 1, while
    // \"my.host:0\" keeps screen 0.
    if (const auto dot = text.rfind('.'); dot != std::string::npos && dot > text.rfind(':')) {
      screen = std::atoi(text.c_str() + dot + 1);
    }
  }
  const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(screen));
  if (selection == XCB_ATOM_NONE) return false;
  // The atom exists by now whether or not a compositor runs; what counts is that someone owns the
  // selection, as a compositing manager does for its screen.
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (!reply) return false;
  const bool owned = reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

void placeOnAllDesktops(QWindow& window) {
  xcb_connection_t* c = connection();
  // winId() would create the native window if there were none, hence the check of the handle
  // first.
  if (!c || !window.handle()) return;
  xcb_screen_t* screen = screenOf(c, 0);
  if (!screen) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  constexpr std::uint32_t kAdd = 1;
  // One _NET_WM_STATE message carries at most two states, so the three states take two messages.
  sendToRoot(c, screen->root, id, state, kAdd, atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
  sendToRoot(c, screen->root, id, state, kAdd, atom(c, "_NET_WM_STATE_SKIP_PAGER"), XCB_ATOM_NONE);
  // 0xFFFFFFFF is the EWMH value for all desktops.
  sendToRoot(c, screen->root, id, atom(c, "_NET_WM_DESKTOP"), 0xFFFFFFFFu, 0, 0);
  xcb_flush(c);
}

void activateForUser(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c || !window.handle()) return;
  xcb_screen_t* screen = screenOf(c, 0);
  if (!screen) return;
  // Source indication 2: the request stands for a direct action of the user.
  constexpr std::uint32_t kUserAction = 2;
  sendToRoot(c, screen->root, static_cast<xcb_window_t>(window.winId()), atom(c, "_NET_ACTIVE_WINDOW"), kUserAction,
             XCB_CURRENT_TIME, 0, 0);
  xcb_flush(c);
}

void offerOnlyMoveAndClose(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c || !window.handle()) return;
  // Listed in order of preference: a window manager that does not know the toolbar type takes the
  // normal one.
  const std::uint32_t types[] = {atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
  xcb_flush(c);
}

void activateOtherApplicationUnderPointer(unsigned long timestamp) {
  xcb_connection_t* c = connection();
  if (!c) return;
  xcb_screen_t* screen = screenOf(c, 0);
  if (!screen) return;
  xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
  if (!pointer) return;
  // The child is the root's direct child under the pointer, often the window manager's frame and
  // not the application's window, so the client is searched for below it.
  const xcb_window_t topLevel = pointer->same_screen ? pointer->child : static_cast<xcb_window_t>(XCB_NONE);
  std::free(pointer);
  if (topLevel == XCB_NONE) return;
  const xcb_window_t client = clientWindowOf(c, topLevel, atom(c, "WM_STATE"));
  if (client == XCB_NONE) return;
  const auto windows = QGuiApplication::allWindows();
  // This application's own windows are left alone. The handle is tested first so that winId() does
  // not create native windows for those that have none.
  if (std::any_of(windows.begin(), windows.end(), [client](const QWindow* each) {
        return each->handle() && static_cast<xcb_window_t>(each->winId()) == client;
      })) {
    return;
  }
  // Source indication 2: the user's own click.
  constexpr std::uint32_t kUserAction = 2;
  sendToRoot(c, screen->root, client, atom(c, "_NET_ACTIVE_WINDOW"), kUserAction, static_cast<std::uint32_t>(timestamp),
             0, 0);
  xcb_flush(c);
}

bool pointerButtonHeld() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  xcb_screen_t* screen = screenOf(c, 0);
  if (!screen) return false;
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
  if (!reply) return false;
  // Left, middle and right button. The wheel, which X reports as buttons 4 and 5, does not count
  // as held.
  constexpr std::uint16_t kButtons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
  const bool held = (reply->mask & kButtons) != 0;
  std::free(reply);
  return held;
}

void resizeKeepingPosition(QWindow& window, QSize size) {
  xcb_connection_t* c = connection();
  if (!c || !window.handle() || !window.isVisible()) {
    window.resize(size);
    return;
  }
  // The server counts device pixels: at scale 1.5 a width of 301 becomes 451.5 and is sent as 452.
  const double scale = window.devicePixelRatio();
  const std::uint32_t values[] = {static_cast<std::uint32_t>(std::lround(size.width() * scale)),
                                  static_cast<std::uint32_t>(std::lround(size.height() * scale))};
  // Only width and height are in the mask, so the request names no position. The values must
  // follow the order of the mask bits, width before height.
  xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(c);
}

}  // namespace kadenzo::app::x11
