#pragma once

namespace kadenzo::ui {

// What the views and the main window's menus ask of the application shell besides the application
// state: showing or hiding the floating panel, bringing the main window to the front, the about
// panel, the support window and quitting. The shell implements it; view tests record the calls.
//
// Threads: main thread.
class ShellCommands {
 public:
  virtual ~ShellCommands() = default;

  // Flips the stored visibility of the floating panel and shows or hides it accordingly.
  virtual void toggleFloating() = 0;
  // Creates the main window when needed, activates the application and brings the window to the front.
  virtual void openMainWindow() = 0;
  virtual void showAboutPanel() = 0;
  virtual void showSupport() = 0;
  // Ends the application through its normal termination path.
  virtual void quit() = 0;
};

}  // namespace kadenzo::ui
