#include "ui/items/KeyboardSteps.h"

#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <optional>

namespace kadenzo::ui {
namespace {

bool plainKey(int modifiers) { return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier; }

// Where a key moves a value within [low, high]: by `step` or `page` (up for a positive sign),
// or to an end; none for another key.
std::optional<double> keyTarget(int key, double value, double low, double high, double step, double page) {
  switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up: return value + step;
    case Qt::Key_Left:
    case Qt::Key_Down: return value - step;
    case Qt::Key_PageUp: return value + page;
    case Qt::Key_PageDown: return value - page;
    case Qt::Key_Home: return low;
    case Qt::Key_End: return high;
    default: return std::nullopt;
  }
}

}  // namespace

bool KeyboardSteps::moveSlider(QQuickItem* slider, int key, int modifiers, double step, double pageStep) {
  if (!slider || !plainKey(modifiers)) return false;
  const double from = slider->property("from").toDouble();
  const double to = slider->property("to").toDouble();
  const double low = std::min(from, to);
  const double high = std::max(from, to);
  const double value = slider->property("value").toDouble();
  auto target = keyTarget(key, value, low, high, step, pageStep);
  if (!target) return false;
  // A slider of steps keeps to them (counted from its start, as the slider's own steps are).
  const double stepSize = slider->property("stepSize").toDouble();
  if (stepSize > 0 && *target != low && *target != high) {
    target = from + std::round((*target - from) / stepSize) * stepSize;
  }
  const double moved = std::clamp(*target, low, high);
  if (moved != value) {
    // Written from C++, the value leaves the slider's QML binding in place.
    slider->setProperty("value", moved);
    QMetaObject::invokeMethod(slider, "moved");
  }
  return true;
}

bool KeyboardSteps::scroll(QQuickItem* area, int key, int modifiers, double lineStep) {
  if (!area || !plainKey(modifiers) || key == Qt::Key_Left || key == Qt::Key_Right) return false;
  const double top = area->property("originY").toDouble();
  const double bottom = top + std::max(0.0, area->property("contentHeight").toDouble() - area->height());
  const double y = area->property("contentY").toDouble();
  // Up shows what is above: the view moves toward the top (a smaller contentY).
  const auto target = keyTarget(key, y, top, bottom, -lineStep, -std::max(lineStep, area->height() - lineStep));
  if (!target) return false;
  area->setProperty("contentY", std::clamp(*target, top, bottom));
  return true;
}

}  // namespace kadenzo::ui
