#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace kadenzo::testing {
namespace {

using app::placement::firstPlace;
using app::placement::PanelPlace;
using app::placement::placeAfterScreenChange;
using app::placement::wholePixelsInside;

// The main window's content, its minimum, the room kept for its frame and the distance kept from
// the panel, as the window coordinator places it.
constexpr QSize kMainContent(880, 640);
constexpr QSize kMainMinimum(480, 360);
constexpr QMargins kFrame(8, 40, 8, 8);
constexpr int kClearance = 24;
// The floating panel while the pointer is over it, and without it.
constexpr QSize kPanel(328, 276);
constexpr QSize kCompactPanel(328, 150);

PanelPlace panelAt(QPoint topLeft) { return {QRect(topLeft, kPanel), QRect(topLeft, kCompactPanel)}; }

TEST(WindowPlacementTest, TheMainWindowIsCentredUnlessThePanelWouldCoverItThenItGoesBesideItSmallerWhereItMust) {
  struct Case {
    const char* name;
    QRect area;
    PanelPlace panel;
    QRect content;
  } cases[] = {
      {"a wide screen has room beside the centred window", {0, 0, 1920, 1080}, panelAt({1568, 24}),
       {QPoint(520, 220), kMainContent}},
      {"no panel", {0, 0, 1366, 768}, {}, {QPoint(243, 64), kMainContent}},
      // Left of the panel: the frame ends 24 pixels before it.
      {"a laptop screen, the panel in its top-right corner", {0, 0, 1366, 768}, panelAt({1014, 24}),
       {QPoint(102, 64), kMainContent}},
      {"the panel at the left", {0, 0, 1366, 768}, panelAt({24, 24}), {QPoint(384, 64), kMainContent}},
      {"the panel at the bottom of a tall screen", {0, 0, 1920, 1200}, panelAt({796, 900}),
       {QPoint(520, 228), kMainContent}},
      {"a work area that does not start at the origin", {0, 30, 1366, 738}, panelAt({1014, 54}),
       {QPoint(102, 79), kMainContent}},
      // No room beside the panel for the whole window: narrower, left of it (more room than below).
      {"a screen too narrow to keep clear", {0, 0, 1024, 768}, panelAt({672, 24}), {8, 64, 632, 640}},
      // Lower too: the frame fills the work area's height.
      {"a small screen", {0, 0, 1024, 600}, panelAt({672, 24}), {8, 40, 632, 552}},
      {"1366 x 768 at 1.5 times (in logical pixels)", {0, 0, 910, 512}, panelAt({558, 24}),
       {8, 40, 518, 464}},
      {"docks along the top and the left edge", {48, 30, 1232, 690}, panelAt({928, 54}),
       {QPoint(56, 70), QSize(840, 640)}},
      {"no panel on a small screen", {0, 0, 1024, 600}, {}, {QPoint(72, 40), QSize(880, 552)}},
      // The minimum fits beside the compact panel only: below it, where the title bar, the menu bar
      // and the tabs stay uncovered (the expanded panel reaches over the top of the content).
      {"800 x 600, the panel in the top-right corner", {0, 0, 800, 600}, panelAt({448, 24}), {8, 214, 784, 378}},
      {"800 x 600, the panel in the top-left corner", {0, 0, 800, 600}, panelAt({0, 0}), {8, 214, 784, 378}},
      // 24 pixels from the compact panel where that leaves the minimum.
      {"800 x 640, the panel in the top-right corner", {0, 0, 800, 640}, panelAt({448, 24}), {8, 238, 784, 394}},
      // Not even the minimum fits beside it: the size that fits, where the frame covers least of it.
      {"a screen too small to keep clear", {0, 0, 640, 480}, panelAt({312, 24}), {8, 40, 624, 432}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect content = firstPlace(c.area, kMainContent, kMainMinimum, kFrame, c.panel, kClearance);
    EXPECT_EQ(content, c.content);
    const QRect frame = content.marginsAdded(kFrame);
    EXPECT_TRUE(c.area.contains(frame));
  }
}

TEST(WindowPlacementTest, AfterTheScreenChangedTheWindowIsMovedAndShrunkIntoTheWorkAreaClearOfThePanel) {
  struct Case {
    const char* name;
    QRect window;
    QRect area;
    PanelPlace panel;
    QRect content;
  } cases[] = {
      {"a window that still fits stays", {QPoint(102, 64), kMainContent}, {0, 0, 1366, 768}, panelAt({1014, 24}),
       {QPoint(102, 64), kMainContent}},
      {"a window partly off a smaller screen moves the least", {QPoint(500, 200), kMainContent}, {0, 0, 1280, 800},
       {}, {QPoint(392, 152), kMainContent}},
      {"a window larger than the work area is made smaller", {QPoint(360, 180), kMainContent}, {0, 0, 800, 600}, {},
       {8, 40, 784, 552}},
      {"a window that would come under the panel goes beside it", {QPoint(360, 180), kMainContent},
       {0, 0, 800, 600}, panelAt({448, 24}), {8, 214, 784, 378}},
      {"a dock appeared at the top", {8, 40, 784, 552}, {0, 30, 800, 570}, {}, {8, 70, 784, 522}},
      // No room clear of the panel: at least inside the work area.
      {"640 x 480", {QPoint(360, 180), kMainContent}, {0, 0, 640, 480}, panelAt({312, 24}), {8, 40, 624, 432}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QSize minimum = kMainMinimum.boundedTo(c.area.marginsRemoved(kFrame).size());
    const QRect content = placeAfterScreenChange(c.window, c.area, minimum, kFrame, c.panel, kClearance);
    EXPECT_EQ(content, c.content);
    EXPECT_TRUE(c.area.contains(content.marginsAdded(kFrame)));
  }
}

TEST(WindowPlacementTest, AWorkAreaKeepsTheWholeLogicalPixelsThatLieOnTheDevice) {
  struct Case {
    const char* name;
    QRect area;  // as Qt gives it: device pixels divided by the scale, rounded
    double scale;
    QRect whole;
  } cases[] = {
      {"at scale 1 the area is the device's", {0, 30, 1366, 738}, 1, {0, 30, 1366, 738}},
      // 1366 / 1.5 = 910.67 is read as 911: the 911th logical pixel ends at device pixel 1366.5.
      {"1366 x 768 at 1.5", {0, 0, 911, 512}, 1.5, {0, 0, 910, 512}},
      {"1024 x 600 at 1.5", {0, 0, 683, 400}, 1.5, {0, 0, 682, 400}},
      {"1920 x 1080 at 1.5 divides evenly", {0, 0, 1280, 720}, 1.5, {0, 0, 1280, 720}},
      // A dock of 25 device pixels at the top: 16.67 logical pixels, read as 17, which lands on device
      // pixel 26 (25.5 rounded). The bottom edge, 743 device pixels further, is read as 512 and
      // might be 767.
      {"a dock 25 device pixels high at 1.5", {0, 17, 911, 495}, 1.5, {0, 17, 910, 494}},
      // 960 logical pixels at 2 may stand for 1919 device pixels.
      {"at 2 an odd device size cannot be told apart", {0, 0, 960, 540}, 2, {0, 0, 959, 539}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wholePixelsInside(c.area, QPoint(0, 0), c.scale), c.whole);
  }
  // A second screen right of the first: its origin is in device pixels for both.
  EXPECT_EQ(wholePixelsInside(QRect(1366, 0, 911, 512), QPoint(1366, 0), 1.5), QRect(1366, 0, 910, 512));
}

}  // namespace
}  // namespace kadenzo::testing
