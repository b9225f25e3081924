#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace kadenzo::app {

// Where the shell puts its windows: plain geometry in Qt's screen coordinates (logical pixels, origin
// top left), apart from screenUnder() and workArea(), which ask the application's screens.
//
// Threads: main thread (screenUnder(), workArea()); the rest is pure.
namespace placement {

// `window` moved, its size kept, by the least distance that brings it wholly inside `area`. A window
// larger than the area keeps its top and left edges inside (where a frameless window is grabbed to
// move it) and overhangs at the right and bottom.
[[nodiscard]] QRect keptInside(QRect window, const QRect& area);

// The screen that `window` covers most, the primary screen when it covers none; null without screens.
[[nodiscard]] QScreen* screenUnder(const QRect& window);

// The whole logical pixels of `area` that surely lie on the device. Qt gives a screen's work area in
// logical pixels rounded from the device's (`scale` device pixels each, counted from the screen's
// top-left corner `origin`, which both share): at a scale such as 1.5 a work area of 1366 device
// pixels reads 911 logical ones, and a window at its right edge would reach one device pixel past
// it. The area is shrunk to the logical pixels inside the smallest device area that rounds to it;
// at scale 1 it is unchanged.
[[nodiscard]] QRect wholePixelsInside(const QRect& area, QPoint origin, double scale);

// The work area of `screen` (the screen minus panels and docks) as whole logical pixels on the device.
[[nodiscard]] QRect workArea(const QScreen& screen);

// The floating panel as a window keeps clear of it: its whole size while the pointer is over it,
// and the part that is always there (its compact height, from the same top edge). Empty rectangles:
// no panel.
struct PanelPlace {
  QRect expanded;
  QRect compact;
};

// The first place and size of a window's content (a rectangle in the same coordinates as `area`, a
// screen's work area), whose frame is the content grown by `frame` (the window manager's title bar
// and borders).
//
// The content has the `preferred` size, made smaller (down to `minimum`) where the frame would not
// fit into `area`; it is centred in the area (its frame kept inside). When that frame comes within
// `clearance` of the expanded panel (a window that stays above it), the frame goes beside the panel
// instead, into the room left, right, above or below it: the room where it keeps the largest size
// (down to `minimum`), then the one that moves it least from the centre. When no room beside the
// expanded panel holds the minimum, the same is tried beside the compact panel, first `clearance`
// away, then touching it, so that the title bar, the menu bar and the tabs stay uncovered where any
// place allows. When no room holds even the minimum, the size stays and the frame goes where it
// covers least of the expanded panel.
[[nodiscard]] QRect firstPlace(const QRect& area, QSize preferred, QSize minimum, const QMargins& frame,
                               const PanelPlace& panel, int clearance);

// Where a window's content goes when the screens or their work areas changed: `window` moved by the
// least distance that brings its frame into `area`, made smaller (down to `minimum`) where it does
// not fit. When that frame would lie under the compact panel, the window is placed anew as
// firstPlace() places it, with its current size preferred.
[[nodiscard]] QRect placeAfterScreenChange(const QRect& window, const QRect& area, QSize minimum, const QMargins& frame,
                                           const PanelPlace& panel, int clearance);

}  // namespace placement
}  // namespace kadenzo::app
