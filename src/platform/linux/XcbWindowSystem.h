#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/WindowSystem.h"

namespace kadenzo {

// The window system of an X11 desktop (also XWayland), read through xcb:
// - running applications: the class names (WM_CLASS) of the window manager's client windows
//   (_NET_CLIENT_LIST); an application with a window has finished launching;
// - front-most application: the class name of the active window (_NET_ACTIVE_WINDOW);
// - on-screen windows: the viewable client windows, front to back (_NET_CLIENT_LIST_STACKING,
//   else _NET_CLIENT_LIST), owner = class name, title = _NET_WM_NAME, else WM_NAME decoded from
//   its encoding (STRING, COMPOUND_TEXT, UTF8_STRING); layer 0 for normal windows and dialogs, 1
//   for other window types; desktop windows are left out.
// Without an X display (no $DISPLAY, or a pure Wayland session) every call answers nothing; the
// same holds once the connection to the display is lost.
//
// Threads: main thread (one connection, not shared).
class XcbWindowSystem final : public WindowSystem {
 public:
  // Connects to $DISPLAY; logs once when there is none.
  XcbWindowSystem();
  ~XcbWindowSystem() override;
  XcbWindowSystem(const XcbWindowSystem&) = delete;
  XcbWindowSystem& operator=(const XcbWindowSystem&) = delete;

  [[nodiscard]] bool isConnected() const;

  [[nodiscard]] std::vector<Application> runningApplications() override;
  [[nodiscard]] std::optional<std::string> frontmostApplicationID() override;
  [[nodiscard]] std::optional<std::vector<Window>> onScreenWindows() override;

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};

}  // namespace kadenzo
