#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace kadenzo::testing {
namespace {

using app::placement::firstPlace;
using app::placement::wholePixelsInside;

// The main window's content, its minimum, the room kept for its frame and the distance kept from
// the panel, as the window coordinator places it.
constexpr QSize kMainContent(880, 640);
constexpr QSize kMainMinimum(480, 360);
constexpr QMargins kFrame(8, 40, 8, 8);
constexpr int kClearance = 24;
// The floating panel while the pointer is over it.
constexpr QSize kPanel(328, 276);

TEST(WindowPlacementTest, TheMainWindowIsCentredUnlessThePanelWouldCoverItThenItGoesBesideItSmallerWhereItMust) {
  struct Case {
    const char* name;
    QRect area;
    QRect panel;
    QRect content;
  } cases[] = {
      {"a wide screen has room beside the centred window", {0, 0, 1920, 1080}, {QPoint(1568, 24), kPanel},
       {QPoint(520, 220), kMainContent}},
      {"no panel", {0, 0, 1366, 768}, {}, {QPoint(243, 64), kMainContent}},
      // Left of the panel: the frame ends 24 pixels before it.
      {"a laptop screen, the panel in its top-right corner", {0, 0, 1366, 768}, {QPoint(1014, 24), kPanel},
       {QPoint(102, 64), kMainContent}},
      {"the panel at the left", {0, 0, 1366, 768}, {QPoint(24, 24), kPanel}, {QPoint(384, 64), kMainContent}},
      {"the panel at the bottom of a tall screen", {0, 0, 1920, 1200}, {QPoint(796, 900), kPanel},
       {QPoint(520, 228), kMainContent}},
      {"a work area that does not start at the origin", {0, 30, 1366, 738}, {QPoint(1014, 54), kPanel},
       {QPoint(102, 79), kMainContent}},
      // No room beside the panel for the whole window: narrower, left of it (more room than below).
      {"a screen too narrow to keep clear", {0, 0, 1024, 768}, {QPoint(672, 24), kPanel}, {8, 64, 632, 640}},
      // Lower too: the frame fills the work area's height.
      {"a small screen", {0, 0, 1024, 600}, {QPoint(672, 24), kPanel}, {8, 40, 632, 552}},
      {"1366 x 768 at 1.5 times (in logical pixels)", {0, 0, 910, 512}, {QPoint(558, 24), kPanel},
       {8, 40, 518, 464}},
      {"docks along the top and the left edge", {48, 30, 1232, 690}, {QPoint(928, 54), kPanel},
       {QPoint(56, 70), QSize(840, 640)}},
      {"no panel on a small screen", {0, 0, 1024, 600}, {}, {QPoint(72, 40), QSize(880, 552)}},
      // Not even the minimum fits beside it: the whole size, where the frame covers least of it.
      {"a screen too small to keep clear", {0, 0, 800, 600}, {QPoint(448, 24), kPanel}, {8, 40, 784, 552}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect content = firstPlace(c.area, kMainContent, kMainMinimum, kFrame, c.panel, kClearance);
    EXPECT_EQ(content, c.content);
    const QRect frame = content.marginsAdded(kFrame);
    EXPECT_TRUE(c.area.contains(frame));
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
