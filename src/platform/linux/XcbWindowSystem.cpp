/*
 * Finds out which applications have windows, which one is active and what is on screen by reading
 * properties from the X server. The constructor opens the display and resolves the atoms once; the
 * queries then read the window ids from the root window, ask for each window's properties and
 * decode the replies. Both list queries send all their per-window requests before they collect
 * replies, in the same order. Xlib and xcb share one connection: xcb carries the queries, while
 * Xlib opens and closes the display and decodes legacy titles. Each query checks the connection
 * first and returns an empty result or none without it.
 */
#include "platform/linux/XcbWindowSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include "models/UnicodeText.h"
#include "runtime/Log.h"

namespace kadenzo {

namespace {

constexpr std::string_view kWindowComponent = "media";
// Upper bounds of what one poll reads: window names are cut here (the monitor cuts shorter
// still), and desktops with more clients than this are read in part.
constexpr std::uint32_t kMaxTextBytes = 4096;
// A window id takes 4 bytes, so this limit asks for at most 4096 bytes of a client list.
constexpr std::uint32_t kMaxClients = 1024;

struct Atoms {
  xcb_atom_t clientList = XCB_ATOM_NONE;
  xcb_atom_t clientListStacking = XCB_ATOM_NONE;
  xcb_atom_t activeWindow = XCB_ATOM_NONE;
  xcb_atom_t wmName = XCB_ATOM_NONE;  // _NET_WM_NAME
  xcb_atom_t utf8String = XCB_ATOM_NONE;
  xcb_atom_t windowType = XCB_ATOM_NONE;
  xcb_atom_t typeNormal = XCB_ATOM_NONE;
  xcb_atom_t typeDialog = XCB_ATOM_NONE;
  xcb_atom_t typeDesktop = XCB_ATOM_NONE;
};

// A property copied out of its reply. The format is the width of one element in bits, and readers
// check it before they interpret the bytes.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

}  // namespace

// The display owns the connection; xcb points into it and must not be disconnected on its own.
// Without a display both pointers stay null.
struct XcbWindowSystem::Connection {
  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  Atoms atoms;

  // An xcb connection that has failed stays failed, so once this turns false after a successful
  // start it does not recover.
  [[nodiscard]] bool ok() const { return xcb != nullptr && xcb_connection_has_error(xcb) == 0; }

  // Only sends the request; the cookie goes to take() once to collect the reply. The protocol
  // counts the length in units of 4 bytes, hence the rounding up: 4096 bytes become 1024 units, 64
  // become 16.
  xcb_get_property_cookie_t request(xcb_window_t window, xcb_atom_t property, std::uint32_t maxBytes) const {
    return xcb_get_property(xcb, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4);
  }

  // The property's value, or none when the window or the property is gone.
  std::optional<Property> take(xcb_get_property_cookie_t cookie) const {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, cookie, &error);
    std::free(error);
    if (!reply) return std::nullopt;
    std::optional<Property> property;
    // A missing property still gets a valid reply, with type NONE. One that exists but is empty
    // has a type, and comes back with empty bytes.
    if (reply->type != XCB_ATOM_NONE) {
      const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
      const int length = xcb_get_property_value_length(reply);
      property = Property{reply->type, reply->format, std::string(data, data + std::max(length, 0))};
    }
    std::free(reply);
    return property;
  }

  // xcb packs 32-bit elements into 4 bytes each, unlike Xlib, which hands them out as longs. Any
  // other format gives an empty list, as does a missing property.
  static std::vector<std::uint32_t> values32(const std::optional<Property>& property) {
    std::vector<std::uint32_t> out;
    if (!property || property->format != 32) return out;
    out.resize(property->bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), property->bytes.data(), out.size() * 4);
    return out;
  }

  // WM_CLASS holds "instance\0class\0"; the class names the application.
  static std::string className(const std::optional<Property>& property) {
    if (!property || property->format != 8) return {};
    const std::string& b = property->bytes;
    // Skips the instance: "term\0Terminal\0" gives "Terminal". Without a first terminator there is
    // no class, and the empty result tells callers that the window has no usable name.
    const auto end = b.find('\0');
    if (end == std::string::npos) return {};
    std::string name = b.substr(end + 1);
    // The class may lack its final terminator. find() then gives npos, which erase() would reject
    // with an exception; the size as upper bound makes it erase nothing.
    name.erase(std::min(name.find('\0'), name.size()));
    return text::toNfc(name);
  }

  // Prefers _NET_WM_NAME, but only as non-empty UTF8_STRING text; otherwise WM_NAME is decoded
  // according to its type. The result is empty when neither can be used.
  std::string title(const std::optional<Property>& netName, const std::optional<Property>& legacyName) const {
    if (netName && netName->format == 8 && netName->type == atoms.utf8String && !netName->bytes.empty()) {
      return text::toNfc(netName->bytes);
    }
    if (!legacyName || legacyName->format != 8 || legacyName->bytes.empty()) return {};
    if (legacyName->type == atoms.utf8String) return text::toNfc(legacyName->bytes);
    // STRING (Latin-1), COMPOUND_TEXT and the rest: Xlib knows every encoding of the protocol.
    std::string value = legacyName->bytes;
    // Xlib borrows the buffer through a non-const pointer, so it works on the local copy, which
    // has to outlive the conversion.
    XTextProperty textProperty{};
    textProperty.value = reinterpret_cast<unsigned char*>(value.data());
    textProperty.encoding = legacyName->type;
    textProperty.format = 8;
    textProperty.nitems = value.size();
    char** list = nullptr;
    int count = 0;
    std::string decoded;
    // Negative results are failures; a positive one counts characters that could not be converted,
    // and the remaining text is still used. Only the first string of the list becomes the title.
    if (Xutf8TextPropertyToTextList(display, &textProperty, &list, &count) >= 0 && list) {
      if (count > 0 && list[0]) decoded = list[0];
      XFreeStringList(list);
    }
    return text::toNfc(decoded);
  }

  // Falls back to _NET_CLIENT_LIST when the stacking list is missing or empty. That list keeps the
  // order it was read in, whatever frontToBack says.
  std::vector<xcb_window_t> clients(bool frontToBack) const {
    const auto stacking = take(request(root, atoms.clientListStacking, kMaxClients * 4));
    if (auto windows = values32(stacking); !windows.empty()) {
      // The stacking list runs bottom to top.
      if (frontToBack) std::reverse(windows.begin(), windows.end());
      return windows;
    }
    return values32(take(request(root, atoms.clientList, kMaxClients * 4)));
  }
};

XcbWindowSystem::XcbWindowSystem() : x_(std::make_unique<Connection>()) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) {
    runtime::logInfo(kWindowComponent, "no X11 display; running applications and window titles are unavailable");
    return;
  }
  // Xlib only decodes window names here; everything else goes through xcb, whose calls fail
  // softly when the display goes away. Xlib's decoder looks up the atoms of the encodings: ask
  // for them now, so that it finds them in its cache and never talks to the display later.
  XInternAtom(x_->display, "UTF8_STRING", False);
  XInternAtom(x_->display, "COMPOUND_TEXT", False);
  x_->xcb = XGetXCBConnection(x_->display);
  x_->root = static_cast<xcb_window_t>(DefaultRootWindow(x_->display));

  struct Wanted {
    const char* name;
    xcb_atom_t* slot;
  };
  Atoms& a = x_->atoms;
  const Wanted wanted[] = {
      {"_NET_CLIENT_LIST", &a.clientList},
      {"_NET_CLIENT_LIST_STACKING", &a.clientListStacking},
      {"_NET_ACTIVE_WINDOW", &a.activeWindow},
      {"_NET_WM_NAME", &a.wmName},
      {"UTF8_STRING", &a.utf8String},
      {"_NET_WM_WINDOW_TYPE", &a.windowType},
      {"_NET_WM_WINDOW_TYPE_NORMAL", &a.typeNormal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", &a.typeDialog},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", &a.typeDesktop},
  };
  // All requests go out before the first reply is awaited, so the atoms cost one wait instead of
  // nine. cookies[i] belongs to wanted[i]; an atom whose reply fails keeps XCB_ATOM_NONE.
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& w : wanted) {
    cookies.push_back(xcb_intern_atom(x_->xcb, 0, static_cast<std::uint16_t>(std::strlen(w.name)), w.name));
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    if (auto* reply = xcb_intern_atom_reply(x_->xcb, cookies[i], &error)) {
      *wanted[i].slot = reply->atom;
      std::free(reply);
    }
    std::free(error);
  }
}

XcbWindowSystem::~XcbWindowSystem() {
  // Xlib ends the process when it meets a lost connection, so a display that went away is left
  // as it is (the desktop session is over by then).
  if (x_->display && x_->ok()) XCloseDisplay(x_->display);
}

bool XcbWindowSystem::isConnected() const { return x_->ok(); }

std::vector<WindowSystem::Application> XcbWindowSystem::runningApplications() {
  if (!x_->ok()) return {};
  const auto windows = x_->clients(false);
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (const auto w : windows) cookies.push_back(x_->request(w, XCB_ATOM_WM_CLASS, kMaxTextBytes));
  std::vector<Application> applications;
  for (const auto& cookie : cookies) {
    std::string name = Connection::className(x_->take(cookie));
    if (name.empty()) continue;
    // Several windows can share a class, but it is listed once, at its first position: classes A,
    // B, A give A, B.
    const bool known = std::any_of(applications.begin(), applications.end(),
                                   [&name](const Application& a) { return a.identifier == name; });
    if (!known) applications.push_back(Application{std::move(name), true});
  }
  return applications;
}

// Needs two round trips, since the window id from the first reply is the target of the second
// request. The 4 bytes asked for hold exactly one id.
std::optional<std::string> XcbWindowSystem::frontmostApplicationID() {
  if (!x_->ok()) return std::nullopt;
  const auto active = Connection::values32(x_->take(x_->request(x_->root, x_->atoms.activeWindow, 4)));
  if (active.empty() || active.front() == XCB_WINDOW_NONE) return std::nullopt;
  std::string name = Connection::className(x_->take(x_->request(active.front(), XCB_ATOM_WM_CLASS, kMaxTextBytes)));
  if (name.empty()) return std::nullopt;
  return name;
}

// None means there was no connection to ask; a connected display without matching windows gives an
// empty list.
std::optional<std::vector<WindowSystem::Window>> XcbWindowSystem::onScreenWindows() {
  if (!x_->ok()) return std::nullopt;
  struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netName;
    xcb_get_property_cookie_t legacyName;
    xcb_get_property_cookie_t type;
  };
  const auto windows = x_->clients(true);
  std::vector<Pending> pending;
  pending.reserve(windows.size());
  // Every request goes out before the first reply is awaited: one round trip for the whole list.
  for (const auto w : windows) {
    pending.push_back(Pending{xcb_get_window_attributes(x_->xcb, w),
                              x_->request(w, XCB_ATOM_WM_CLASS, kMaxTextBytes),
                              x_->request(w, x_->atoms.wmName, kMaxTextBytes),
                              x_->request(w, XCB_ATOM_WM_NAME, kMaxTextBytes),
                              x_->request(w, x_->atoms.windowType, 64)});
  }

  std::vector<Window> result;
  for (const auto& p : pending) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(x_->xcb, p.attributes, &error);
    std::free(error);
    // A window closed since the list was read has no attributes and counts as not viewable.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    // These replies are collected even for a window that is skipped below: xcb holds on to a reply
    // until its cookie is redeemed, so leaving early would pile them up over repeated calls.
    const auto wmClass = x_->take(p.wmClass);
    const auto netName = x_->take(p.netName);
    const auto legacyName = x_->take(p.legacyName);
    const auto types = Connection::values32(x_->take(p.type));
    if (!viewable) continue;

    const auto has = [&types](xcb_atom_t atom) { return std::find(types.begin(), types.end(), atom) != types.end(); };
    if (has(x_->atoms.typeDesktop)) continue;
    // Layer 0 holds normal windows, dialogs and windows that state no type; other types go to
    // layer 1. One match is enough: a window listing an unknown type and then NORMAL still gets 0.
    const int layer = types.empty() || has(x_->atoms.typeNormal) || has(x_->atoms.typeDialog) ? 0 : 1;
    result.push_back(Window{Connection::className(wmClass), x_->title(netName, legacyName), layer});
  }
  return result;
}

}  // namespace kadenzo
