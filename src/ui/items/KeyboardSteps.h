#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kadenzo::ui {

// What the keyboard does to a focused control that does not answer these keys by itself:
// - a slider moves by `step` for an arrow (Right and Up raise it, Left and Down lower it) and by
//   `pageStep` for Page Up / Page Down, and goes to its ends for Home and End. A slider with a
//   step size stays on its steps. A move that changes the value is reported as a drag's is (the
//   slider's `moved`), so its owner writes the value through; the slider's binding of `value`
//   stays in place.
// - a scrolling area (a Flickable) moves by `lineStep` points for Up and Down, by its height less
//   a line for Page Up / Page Down, and to its top and bottom for Home and End.
// Only keys without modifiers (the keypad's included) count. Each function returns whether the
// key was one of these, for the caller to take the event; it does nothing without an item.
//
// Threads: main thread.
class KeyboardSteps final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit KeyboardSteps(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE bool moveSlider(QQuickItem* slider, int key, int modifiers, double step, double pageStep);
  Q_INVOKABLE bool scroll(QQuickItem* area, int key, int modifiers, double lineStep);
};

}  // namespace kadenzo::ui
