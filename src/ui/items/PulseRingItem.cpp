#include "ui/items/PulseRingItem.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace kadenzo::ui {
namespace {

// The ring's image node and the textures of the sizes shown so far. Textures are made for one look
// (colour, diameter, stroke, item size, pixel density); a change of look drops them.
class RingNode : public QSGNode {
 public:
  explicit RingNode(QSGImageNode* image) : image_(image) {
    image_->setOwnsTexture(false);
    image_->setFiltering(QSGTexture::Linear);
    appendChildNode(image_);
  }

  // The look the textures were made for.
  using Look = std::tuple<QRgb, qreal, qreal, qreal, qreal, qreal>;
  // A size of the ring and the item's place between device pixels, in small whole units.
  using Frame = std::tuple<long, long, long>;

  // The texture of `frame` for `look`, made by `make` the first time it is asked for.
  template <typename Make>
  QSGTexture* texture(const Look& look, const Frame& frame, Make&& make) {
    if (look != look_) {
      // The image node still shows one of them: it gets its new texture before the next frame.
      textures_.clear();
      look_ = look;
    }
    // A ring that keeps changing its size (not a stepped pulse) must not fill memory.
    if (textures_.size() >= kMostTextures) textures_.clear();
    auto& slot = textures_[frame];
    if (!slot) slot.reset(make());
    return slot.get();
  }

  [[nodiscard]] QSGImageNode* image() const { return image_; }

 private:
  static constexpr std::size_t kMostTextures = 32;
  QSGImageNode* image_;
  Look look_{};
  std::map<Frame, std::unique_ptr<QSGTexture>> textures_;
};

}  // namespace

PulseRingItem::PulseRingItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
  connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
}

void PulseRingItem::setDiameter(qreal diameter) {
  if (qFuzzyCompare(diameter, diameter_)) return;
  diameter_ = diameter;
  update();
  Q_EMIT diameterChanged();
}

void PulseRingItem::setStrokeWidth(qreal width) {
  if (qFuzzyCompare(width, strokeWidth_)) return;
  strokeWidth_ = width;
  update();
  Q_EMIT strokeWidthChanged();
}

void PulseRingItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

void PulseRingItem::setRingScale(qreal scale) {
  if (qFuzzyCompare(scale, ringScale_)) return;
  ringScale_ = scale;
  update();
  Q_EMIT ringScaleChanged();
}

QImage PulseRingItem::rasterise(QSize pixelSize, QPointF offset, qreal pixelRatio) const {
  QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(offset);
  painter.scale(pixelRatio, pixelRatio);
  // A circle of `diameter` centred in the item, scaled about the centre: the path of a full arc from
  // three o'clock, stroked with square caps and bevel joins.
  painter.translate(width() / 2, height() / 2);
  painter.scale(ringScale_, ringScale_);
  painter.translate(-diameter_ / 2, -diameter_ / 2);
  const QRectF bounds(0, 0, diameter_, diameter_);
  QPainterPath path;
  path.arcMoveTo(bounds, 0);
  path.arcTo(bounds, 0, -360);
  QPen pen(color_, strokeWidth_, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  pen.setMiterLimit(2);
  painter.strokePath(path, pen);
  return image;
}

QSGNode* PulseRingItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) {
  auto* node = static_cast<RingNode*>(old);
  QQuickWindow* const shownIn = window();
  if (!shownIn || width() <= 0 || height() <= 0 || diameter_ <= 0 || ringScale_ <= 0) {
    delete node;
    return nullptr;
  }
  if (!node) node = new RingNode(shownIn->createImageNode());

  const qreal ratio = shownIn->effectiveDevicePixelRatio();
  // The image starts on the pixel at or up-left of the item's corner; the ring is drawn into it
  // shifted by the rest, so that it covers the pixels a stroke at the item's place would cover.
  const QPointF corner = mapToScene(QPointF(0, 0)) * ratio;
  const QPointF offset(corner.x() - std::floor(corner.x()), corner.y() - std::floor(corner.y()));
  const QSize pixelSize(static_cast<int>(std::ceil(width() * ratio)) + 1,
                        static_cast<int>(std::ceil(height() * ratio)) + 1);

  constexpr double kUnits = 1024;
  const RingNode::Look look{color_.rgba(), diameter_, strokeWidth_, width(), height(), ratio};
  const RingNode::Frame frame{std::lround(ringScale_ * kUnits), std::lround(offset.x() * kUnits),
                              std::lround(offset.y() * kUnits)};
  QSGTexture* texture = node->texture(look, frame, [&] {
    return shownIn->createTextureFromImage(rasterise(pixelSize, offset, ratio));
  });
  QSGImageNode* image = node->image();
  image->setTexture(texture);
  image->setSourceRect(QRectF(QPointF(0, 0), QSizeF(pixelSize)));
  image->setRect(QRectF(-offset / ratio, QSizeF(pixelSize) / ratio));
  return node;
}

}  // namespace kadenzo::ui
