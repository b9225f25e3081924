#pragma once

#include <QSize>

class QWindow;

namespace kadenzo::app {

// What the shell asks of an X11 desktop (also under XWayland) beyond Qt's own window flags. Every
// function does nothing (or answers false) on another platform or without a display connection.
//
// Threads: main thread.
namespace x11 {

// True when the application runs on X11.
[[nodiscard]] bool available();
// True when a compositing manager owns the screen (_NET_WM_CM_S<n>), so translucent windows and
// window opacity work.
[[nodiscard]] bool hasCompositor();
// Asks the window manager to show `window` on every desktop and to leave it out of task bars and
// pagers. The window must be mapped; call again after it was shown anew.
void placeOnAllDesktops(QWindow& window);
// Asks the window manager to bring `window` to the front and give it the focus as for a direct
// action of the user (which focus-stealing rules let through): for a request that comes from the
// user elsewhere, such as starting the application again. The window must have been shown.
void activateForUser(QWindow& window);
// Marks `window` as one the window manager lets the user move and close but not minimise, maximise
// or make full screen, for window managers that decide that by the window's type rather than by its
// size and frame hints (openbox, for one): its type becomes a tool window torn off the application
// (_NET_WM_WINDOW_TYPE_TOOLBAR), with the normal type after it for those that do not know that one.
// The window must have been created and not yet shown; a window created anew needs it again.
void offerOnlyMoveAndClose(QWindow& window);
// Activates the window of another application that the pointer is on, as a click on it does:
// for a press the application took for itself (a popover's grab holds the pointer, so the window
// manager never saw it). Nothing when the pointer is on one of this application's windows, on no
// managed window (the desktop, another application's menu) or without X11. `timestamp` is the
// press's server time (0: the current time).
void activateOtherApplicationUnderPointer(unsigned long timestamp);
// True while a button of the pointer (left, middle or right) is held down anywhere on the screen,
// also when the press went to the window manager (openbox's Alt+drag) and not to the application.
[[nodiscard]] bool pointerButtonHeld();
// Gives the shown `window` a new size (logical pixels) and leaves its position to the window manager:
// the position Qt would send along may be out of date while the window manager moves the window,
// and would move it back. Without X11 (or before the window is shown) Qt resizes it.
void resizeKeepingPosition(QWindow& window, QSize size);

}  // namespace x11
}  // namespace kadenzo::app
