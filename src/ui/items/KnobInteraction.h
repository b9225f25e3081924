#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kadenzo::ui {

// The pointer and wheel surface of the intensity knob: it turns presses, drags and wheel turns over
// the knob into changes of a value between 0 and 100 and hands each new value to its owner.
//
// - Drag (left button): every move while pressed adds (dx + dy) × 0.7, with y growing upward, so
//   moving right or up turns the value up and a diagonal of right 5 / down 5 changes nothing. A
//   move without a press before it is ignored. The press is always taken, so nothing below the
//   knob (the panel's background drag) ever sees it.
// - Wheel: the vertical delta in lines (120 units of angleDelta() per line) × 4.0, or, when the
//   event carries pixel deltas (touchpads, smooth wheels), the pixel delta × 1.6; an event whose
//   deltas are inverted() is turned back; a purely horizontal turn does nothing.
// - Every event that yields a non-zero delta emits edited() once with value + delta kept within
//   0…100 (also when that equals the old value, as at 100 turned further up). The item keeps no
//   value of its own: the owner writes the new value to wherever the value lives, and `value` must
//   be bound to a property that reports the write at once, so that the next event (possibly of the
//   same turn of the event loop) starts from it.
//
// It also shows the open-hand cursor over its area and reports itself to assistive technologies
// as a dial named `accessibleName`, whose value reads "N%" (N the whole number of the value).
//
// Threads: main thread.
class KnobInteraction : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
  // The whole number of the value (truncated toward zero), and the same followed by "%".
  Q_PROPERTY(QString valueText READ valueText NOTIFY valueChanged)
  Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY valueChanged)
  // Rotation of the needle in degrees, clockwise from straight up: −135 at 0, +135 at 100.
  Q_PROPERTY(double needleDegrees READ needleDegrees NOTIFY valueChanged)
  Q_PROPERTY(QString accessibleName READ accessibleName WRITE setAccessibleName NOTIFY accessibleNameChanged)

 public:
  static constexpr double kMinimum = 0;
  static constexpr double kMaximum = 100;
  // Value units per point of pointer travel.
  static constexpr double kDragSensitivity = 0.7;
  // Value units per unit of a pixel (precise) scroll delta.
  static constexpr double kPreciseScrollSensitivity = 1.6;
  // Value units per line of a wheel.
  static constexpr double kLineScrollSensitivity = 4.0;
  // angleDelta() units of one wheel line (one notch).
  static constexpr double kAngleUnitsPerLine = 120;

  explicit KnobInteraction(QQuickItem* parent = nullptr);

  // value + delta, kept within 0…100.
  [[nodiscard]] static double applied(double value, double delta);

  [[nodiscard]] double value() const { return value_; }
  void setValue(double value);
  [[nodiscard]] QString valueText() const;
  [[nodiscard]] QString accessibleValue() const;
  [[nodiscard]] double needleDegrees() const;
  [[nodiscard]] QString accessibleName() const { return accessibleName_; }
  void setAccessibleName(const QString& name);

 Q_SIGNALS:
  void valueChanged();
  void accessibleNameChanged();
  // The new value of one event (see the class comment).
  void edited(double value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // The event's position with y growing upward.
  [[nodiscard]] QPointF upward(const QPointF& position) const;
  void apply(double delta);

  double value_ = 0;
  QString accessibleName_;
  // Where the pointer was at the last press or drag event; none while no drag is under way.
  std::optional<QPointF> lastPoint_;
};

}  // namespace kadenzo::ui
