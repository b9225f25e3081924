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

// The top-left corner of a window's content of `content` size in `area` (a screen's work area), so
// that its frame (the content grown by `frame`: the window manager's title bar and borders) keeps
// `clearance` away from `avoid`. Centred in the area when that is clear of `avoid`; otherwise
// moved beside it (left, right, above or below) by the least distance that leaves the frame inside
// the area and clear of it. When no side has room, the side where the frame covers least of `avoid`.
[[nodiscard]] QPoint originClearOf(const QRect& area, QSize content, const QMargins& frame, const QRect& avoid,
                                   int clearance);

}  // namespace placement
}  // namespace kadenzo::app
