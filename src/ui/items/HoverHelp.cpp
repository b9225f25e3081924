/*
 * Shows a tool tip once the single-shot timer runs out; show() and hide() share one item and text,
 * so a newer request replaces the pending one.
 */
#include "ui/items/HoverHelp.h"

#include <QQuickItem>
#include <QToolTip>

namespace kadenzo::ui {

namespace {
constexpr int kRestMs = 600;
}

HoverHelp::HoverHelp(QObject* parent) : QObject(parent) {
  delay_.setSingleShot(true);
  delay_.setInterval(kRestMs);
  connect(&delay_, &QTimer::timeout, this, &HoverHelp::showNow);
}

void HoverHelp::show(QQuickItem* item, const QString& text) {
  item_ = item;
  if (text_ != text) {
    text_ = text;
    Q_EMIT pendingTextChanged();
  }
  // Restarts a running countdown: crossing controls faster than 600 ms apart shows nothing new.
  delay_.start();
}

void HoverHelp::hide(QQuickItem* item) {
  if (item != item_) return;
  delay_.stop();
  item_.clear();
  if (!text_.isEmpty()) {
    text_.clear();
    Q_EMIT pendingTextChanged();
  }
  QToolTip::hideText();
}

void HoverHelp::showNow() {
  // The QPointer is null if the item was destroyed during the wait.
  if (!item_ || text_.isEmpty() || !item_->window()) return;
  const QPointF below = item_->mapToGlobal(QPointF(0, item_->height() + 4));
  QToolTip::showText(below.toPoint(), text_);
}

}  // namespace kadenzo::ui
