#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace kadenzo::testing {
namespace {

using app::placement::originClearOf;

// The main window's content, the room kept for its frame and the distance kept from the panel, as
// the window coordinator places it.
constexpr QSize kMainContent(880, 640);
constexpr QMargins kFrame(8, 40, 8, 8);
constexpr int kClearance = 24;
// The floating panel while the pointer is over it.
constexpr QSize kPanel(328, 276);

TEST(WindowPlacementTest, TheMainWindowIsCentredUnlessThePanelWouldCoverItThenItMovesTheLeastWayBeside) {
  struct Case {
    const char* name;
    QRect area;
    QRect panel;
    QPoint origin;
  } cases[] = {
      {"a wide screen has room beside the centred window", {0, 0, 1920, 1080}, {QPoint(1568, 24), kPanel}, {520, 220}},
      {"no panel", {0, 0, 1366, 768}, {}, {243, 64}},
      // Left of the panel: the frame ends 24 pixels before it.
      {"a laptop screen, the panel in its top-right corner", {0, 0, 1366, 768}, {QPoint(1014, 24), kPanel}, {102, 64}},
      {"the panel at the left", {0, 0, 1366, 768}, {QPoint(24, 24), kPanel}, {384, 64}},
      {"the panel at the bottom of a tall screen", {0, 0, 1920, 1200}, {QPoint(796, 900), kPanel}, {520, 228}},
      {"a work area that does not start at the origin", {0, 30, 1366, 738}, {QPoint(1014, 54), kPanel}, {102, 79}},
      // No side has room: against the left edge, where the frame covers least of the panel.
      {"a screen too small to keep clear", {0, 0, 1024, 768}, {QPoint(672, 24), kPanel}, {8, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint origin = originClearOf(c.area, kMainContent, kFrame, c.panel, kClearance);
    EXPECT_EQ(origin, c.origin);
    const QRect frame = QRect(origin, kMainContent).marginsAdded(kFrame);
    EXPECT_TRUE(c.area.contains(frame));
  }
}

}  // namespace
}  // namespace kadenzo::testing
