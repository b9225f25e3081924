/*
 * Turns left-button drags and vertical wheel turns into proposed knob values, and describes the
 * knob to assistive technologies. Both input paths end in apply(), which clamps the sum and emits
 * it without storing it; value_ changes only when setValue() is called from outside. A press must
 * come before moves count, since it sets the reference point that a release or a lost grab clears.
 * The accessible object keeps no copy of the knob's state: it reads the item on each query.
 */
#include "ui/items/KnobInteraction.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QCursor>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/QtText.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui {

namespace {

// The knob as assistive technologies see it: a dial with a name and a value that reads "N%".
class KnobAccessible final : public QAccessibleObject, public QAccessibleValueInterface {
 public:
  explicit KnobAccessible(KnobInteraction* knob) : QAccessibleObject(knob) {}

  // The cast is sound because the constructor accepts nothing but a KnobInteraction.
  [[nodiscard]] KnobInteraction* knob() const { return static_cast<KnobInteraction*>(object()); }

  QAccessibleInterface* parent() const override {
    QQuickItem* item = knob()->parentItem();
    if (item) return QAccessible::queryAccessibleInterface(item);
    return knob()->window() ? QAccessible::queryAccessibleInterface(knob()->window()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QWindow* window() const override { return knob()->window(); }
  QAccessible::Role role() const override { return QAccessible::Dial; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !knob()->isVisible();
    s.focusable = false;
    return s;
  }
  QRect rect() const override {
    QQuickWindow* w = knob()->window();
    if (!w) return {};
    // Mapping through the scene includes the position and transforms of the parent items; the
    // window then supplies the offset to the screen.
    const QRectF scene = knob()->mapRectToScene(QRectF(0, 0, knob()->width(), knob()->height()));
    return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name: return knob()->accessibleName();
      case QAccessible::Value: return knob()->accessibleValue();
      default: return {};
    }
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // With two base classes, the value interface sits at its own address within the object. The
    // cast adjusts the pointer before it becomes void*; a plain `this` would be read as the wrong
    // type.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  // The value changes only through the pointer and the wheel.
  QVariant currentValue() const override { return knob()->value(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return KnobInteraction::kMaximum; }
  QVariant minimumValue() const override { return KnobInteraction::kMinimum; }
  QVariant minimumStepSize() const override { return 0.0; }
};

// Returning null for other class names lets Qt go on to its other factories.
QAccessibleInterface* knobAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(KnobInteraction::staticMetaObject.className())) {
    if (auto* knob = qobject_cast<KnobInteraction*>(object)) return new KnobAccessible(knob);
  }
  return nullptr;
}

}  // namespace

KnobInteraction::KnobInteraction(QQuickItem* parent) : QQuickItem(parent) {
  // The static initialiser runs once per process, so further knobs do not register the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(knobAccessibleFactory);
    return true;
  }();
  (void)installed;
  setAcceptedMouseButtons(Qt::LeftButton);
  setCursor(Qt::OpenHandCursor);
}

// 95 + 10 gives 100 and 3 - 7 gives 0.
double KnobInteraction::applied(double value, double delta) { return std::min(std::max(value + delta, kMinimum), kMaximum); }

void KnobInteraction::setValue(double value) {
  // NaN never equals itself, so without the second test setting NaN repeatedly would signal a
  // change each time. The value is not clamped here.
  if (value == value_ || (std::isnan(value) && std::isnan(value_))) return;
  value_ = value;
  Q_EMIT valueChanged();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent change(this, value_);
    QAccessible::updateAccessibility(&change);
  }
}

QString KnobInteraction::valueText() const { return QString::number(texts::wholeNumber(value_)); }

QString KnobInteraction::accessibleValue() const { return qt(texts::percentText(value_)); }

// The 270-degree sweep is centred on straight up: 50 gives 135 - 135 = 0.
double KnobInteraction::needleDegrees() const { return value_ * 270.0 / 100.0 - 135.0; }

void KnobInteraction::setAccessibleName(const QString& name) {
  if (name == accessibleName_) return;
  accessibleName_ = name;
  Q_EMIT accessibleNameChanged();
}

QPointF KnobInteraction::upward(const QPointF& position) const { return {position.x(), height() - position.y()}; }

void KnobInteraction::mousePressEvent(QMouseEvent* event) {
  lastPoint_ = upward(event->position());
  // No handler or item further down (the panel's background drag) takes a drag that began here.
  setKeepMouseGrab(true);
  event->accept();
}

void KnobInteraction::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!lastPoint_) return;
  const QPointF point = upward(event->position());
  const QPointF old = *lastPoint_;
  // The reference point advances with each move, so each delta covers only the travel since the
  // previous event.
  lastPoint_ = point;
  // Going from (10, 10) to (13, 6) in item coordinates is 3 right and 4 up: 7 points, or 4.9 value
  // units.
  const double moved = (point.x() - old.x()) + (point.y() - old.y());
  if (moved == 0) return;
  apply(moved * kDragSensitivity);
}

void KnobInteraction::mouseReleaseEvent(QMouseEvent* event) {
  lastPoint_.reset();
  setKeepMouseGrab(false);
  event->accept();
}

// The grab can be lost without a release; clearing the point here keeps a later move from being
// measured against a stale position.
void KnobInteraction::mouseUngrabEvent() {
  lastPoint_.reset();
  setKeepMouseGrab(false);
}

void KnobInteraction::wheelEvent(QWheelEvent* event) {
  // Accepted before the zero test, so a purely horizontal turn is consumed too.
  event->accept();
  const bool precise = !event->pixelDelta().isNull();
  // Half a notch, 60 angle units, is 0.5 lines and so 2 value units; 10 pixels give 16.
  double dy = precise ? event->pixelDelta().y() : event->angleDelta().y() / kAngleUnitsPerLine;
  if (event->inverted()) dy = -dy;
  if (dy == 0) return;
  apply(dy * (precise ? kPreciseScrollSensitivity : kLineScrollSensitivity));
}

void KnobInteraction::apply(double delta) { Q_EMIT edited(applied(value_, delta)); }

}  // namespace kadenzo::ui
