#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// A private X display (Xvfb) for one test, on a display number that the server picks itself
// (-displayfd), so parallel tests never collide; optionally with a window manager (openbox).
// Both are stopped by pid when the object goes.
class XvfbSession {
 public:
  // None when Xvfb cannot be started or does not come up in time (`error` says why). The screen is
  // `width` × `height` pixels.
  static std::unique_ptr<XvfbSession> start(std::string* error = nullptr, int width = 1280, int height = 800);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  // Starts openbox and waits (bounded) until it manages the screen.
  bool startWindowManager(std::string* error = nullptr);

  // Changes the screen's resolution as a user does with xrandr (a mode made for the size, set on
  // the screen's output), so that clients see the screen change. Xvfb's screen can become smaller
  // than the size it started with, never larger.
  bool resizeScreen(int width, int height, std::string* error = nullptr);

  // Stops (SIGSTOP) or continues the window manager: a window manager that lags behind what the
  // user does, as one does on a loaded machine. It is continued before it is stopped for good.
  void freezeWindowManager(bool frozen);

  // The display name, for DISPLAY (":N").
  [[nodiscard]] const std::string& display() const { return display_; }
  // Sets DISPLAY of this process to the display (restored by the destructor).
  void exportDisplay();

 private:
  XvfbSession() = default;

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> server_;
  std::unique_ptr<ServiceProcess> windowManager_;
  std::string display_;
  std::optional<ScopedEnvironment> exported_;
};

}  // namespace kadenzo::testing
