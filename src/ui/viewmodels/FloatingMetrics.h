#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// The floating panel's three sizes in points (logical pixels), shared by the panel's controller,
// which sizes the window, and its view.
class FloatingMetrics final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(double width READ width CONSTANT)
  Q_PROPERTY(double compactHeight READ compactHeight CONSTANT)
  Q_PROPERTY(double expandedExtra READ expandedExtra CONSTANT)

 public:
  using QObject::QObject;

  // Width of the panel and of every section of its content.
  static constexpr double kWidth = 328;
  // Height of the compact section, and of the panel while the pointer is not over it.
  static constexpr double kCompactHeight = 150;
  // Height of the expanded section, added while the pointer is over the panel (150 + 126 = 276).
  static constexpr double kExpandedExtra = 126;

  [[nodiscard]] static double width() { return kWidth; }
  [[nodiscard]] static double compactHeight() { return kCompactHeight; }
  [[nodiscard]] static double expandedExtra() { return kExpandedExtra; }
};

}  // namespace kadenzo::ui
