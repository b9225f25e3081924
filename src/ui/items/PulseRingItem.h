#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// A pulsing ring: the outline of a circle of `diameter` points, stroked `strokeWidth` wide in
// `color`, grown by `ringScale` about the item's centre. It looks as a circle stroked by a Shape of
// that diameter, centred in this item and scaled by `ringScale`, would look.
//
// A pulse shows the same few sizes again and again (PulseClock moves in steps), for as long as an
// analysis runs. Stroking an antialiased circle is the dearest thing in such a frame (the raster
// engine even hands the blend to its thread pool), so each size is rasterised once, at the
// window's pixel density and the item's place on the pixel grid, and kept as a texture; a step then
// costs one small copy. The item must be large enough for the grown ring: diameter plus stroke,
// times the largest scale.
//
// Threads: properties on the main thread; the node and its textures on the scene graph's thread.
class PulseRingItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(PulseRing)
  Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY diameterChanged)
  Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal ringScale READ ringScale WRITE setRingScale NOTIFY ringScaleChanged)

 public:
  explicit PulseRingItem(QQuickItem* parent = nullptr);

  [[nodiscard]] qreal diameter() const { return diameter_; }
  void setDiameter(qreal diameter);
  [[nodiscard]] qreal strokeWidth() const { return strokeWidth_; }
  void setStrokeWidth(qreal width);
  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  [[nodiscard]] qreal ringScale() const { return ringScale_; }
  void setRingScale(qreal scale);

  // The ring as drawn into an image of `pixelSize` whose top-left pixel lies `offset` device
  // pixels up and left of the item's top-left corner (the item's place between pixels), at
  // `pixelRatio` device pixels per point.
  [[nodiscard]] QImage rasterise(QSize pixelSize, QPointF offset, qreal pixelRatio) const;

 Q_SIGNALS:
  void diameterChanged();
  void strokeWidthChanged();
  void colorChanged();
  void ringScaleChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  qreal diameter_ = 10;
  qreal strokeWidth_ = 1;
  QColor color_ = Qt::white;
  qreal ringScale_ = 1;
};

}  // namespace kadenzo::ui
