#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kadenzo::ui {

// Keeps the control that the keyboard's focus goes to in view: a scrolled page moves the least
// that shows the control with `margin` points around it (room for its focus mark), in every
// scrolling area around it, innermost first; what a scroll bar covers of an area counts as not
// shown. An area that shows the control already stays put. A control with a focus mark of its
// own (a child named "focusMark", which may ring a part of it such as a slider's handle) is shown
// by its mark.
//
// Threads: main thread.
class FocusReveal final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FocusReveal(QObject* parent = nullptr) : QObject(parent) {}

  // Scrolls the areas around `item` when the keyboard gave it the focus (Tab, Shift+Tab or a
  // shortcut; an item that keeps no reason counts as such). Nothing for a click, which reaches a
  // control that is shown, and where a page moving under the pointer would spoil a drag.
  Q_INVOKABLE void revealKeyboardFocus(QQuickItem* item, double margin);
};

}  // namespace kadenzo::ui
