#pragma once

namespace kadenzo {

// What the application state asks of the window coordinator of the application shell: to apply
// the floating panel's level and opacity again after they changed. The shell supplies the real
// coordinator once its windows exist; until then (and in headless programs) nothing happens.
//
// Threads: main thread.
class WindowCoordinatorHook {
 public:
  virtual ~WindowCoordinatorHook() = default;

  // Reads isAlwaysOnTop and opacity from the application state and applies them to the panel.
  virtual void applyFloatingAppearance() {}
};

}  // namespace kadenzo
