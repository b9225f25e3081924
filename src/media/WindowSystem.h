#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kadenzo {

// What the desktop's window system tells the media monitor: the running applications, the
// front-most one, and the windows on screen with their owners and titles.
//
// An application is named by its identifier (on Linux the class name of its windows). Texts are
// well-formed UTF-8. Without a window system (for example a pure Wayland session) there are no
// applications, no front-most application and no window list.
//
// Threads: main thread. Calls are quick round trips to the window system.
class WindowSystem {
 public:
  struct Application {
    std::string identifier;
    bool isFinishedLaunching = false;

    friend bool operator==(const Application&, const Application&) = default;
  };

  struct Window {
    std::string ownerName;      // empty when unknown
    std::string title;          // empty when unknown
    std::optional<int> layer;   // 0 for ordinary application windows; none when unknown

    friend bool operator==(const Window&, const Window&) = default;
  };

  virtual ~WindowSystem() = default;

  [[nodiscard]] virtual std::vector<Application> runningApplications() = 0;
  [[nodiscard]] virtual std::optional<std::string> frontmostApplicationID() = 0;
  // On-screen windows without desktop elements, front to back; none when no list can be had.
  [[nodiscard]] virtual std::optional<std::vector<Window>> onScreenWindows() = 0;
};

}  // namespace kadenzo
