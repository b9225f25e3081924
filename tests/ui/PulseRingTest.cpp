#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ui/OfflineNetworkAccess.h"

namespace kadenzo::testing {
namespace {

// Each step of the panel's pulse (scale 0.7 → 2.1 and opacity 1 → 0 in eighths), twice: the
// stroked circle of a Shape, scaled as an item, and the ring drawn from its images, 40 points
// below. The second half of the steps sits between pixels (x + ¼, y + ½), as a layout may place it.
constexpr int kSteps = 9;
constexpr int kCell = 30;
constexpr int kBelow = 40;
const char* const kScene = R"(
import QtQuick
import QtQuick.Shapes
import Kadenzo

Rectangle {
    width: 2 * 9 * 30 + 10
    height: 90
    color: "#28282a"
    Repeater {
        model: 18
        delegate: Item {
            id: cell
            required property int index
            readonly property real progress: (index % 9) / 8
            readonly property color ink: Qt.rgba(1, 0.62, 0.04, 0.75)
            x: 30 * index + 8 + (index >= 9 ? 0.25 : 0)
            y: 8 + (index >= 9 ? 0.5 : 0)
            width: 14
            height: 14
            Shape {
                anchors.centerIn: parent
                width: 9
                height: 9
                antialiasing: true
                scale: 0.7 + 1.4 * cell.progress
                opacity: 1 - cell.progress
                ShapePath {
                    strokeColor: cell.ink
                    strokeWidth: 1.2
                    fillColor: "transparent"
                    PathAngleArc { centerX: 4.5; centerY: 4.5; radiusX: 4.5; radiusY: 4.5; sweepAngle: 360 }
                }
            }
            Item {
                y: 40
                width: 14
                height: 14
                PulseRing {
                    anchors.centerIn: parent
                    width: 23
                    height: 23
                    diameter: 9
                    strokeWidth: 1.2
                    color: cell.ink
                    ringScale: 0.7 + 1.4 * cell.progress
                    opacity: 1 - cell.progress
                }
            }
        }
    }
}
)";

// The ring of the floating panel is drawn from images made once per step. It must look as the
// stroked circle looked: every step, on and between pixels, within a shade of rounding.
TEST(PulseRingTest, EveryStepLooksAsTheStrokedCircle) {
  QQuickWindow window;
  QQmlEngine engine;
  ui::closeNetworkOf(engine);
  QQmlComponent component(&engine);
  component.setData(kScene, QUrl(QStringLiteral("qrc:/Kadenzo/PulseRingCheck.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* scene = qobject_cast<QQuickItem*>(root.get());
  scene->setParentItem(window.contentItem());
  window.resize(static_cast<int>(scene->width()), static_cast<int>(scene->height()));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage shown = window.grabWindow().convertToFormat(QImage::Format_ARGB32);

  for (int cell = 0; cell < 2 * kSteps; ++cell) {
    SCOPED_TRACE(cell);
    const int left = kCell * cell + 8 - 5;
    const int top = 8 - 5;
    int worst = 0;
    int inked = 0;
    for (int y = 0; y < 26; ++y) {
      for (int x = 0; x < 26; ++x) {
        const QRgb stroked = shown.pixel(left + x, top + y);
        const QRgb drawn = shown.pixel(left + x, top + y + kBelow);
        worst = std::max({worst, std::abs(qRed(stroked) - qRed(drawn)), std::abs(qGreen(stroked) - qGreen(drawn)),
                          std::abs(qBlue(stroked) - qBlue(drawn))});
        if (drawn != shown.pixel(0, 0)) ++inked;
      }
    }
    EXPECT_LE(worst, 3) << "the drawn ring differs from the stroked circle";
    // Every step but the last (opacity 0) shows a ring.
    if (cell % kSteps != kSteps - 1) {
      EXPECT_GT(inked, 12) << "no ring";
    }
  }
}

}  // namespace
}  // namespace kadenzo::testing
