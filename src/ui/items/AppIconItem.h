#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// The application icon (AppMark) as an item of the views, drawn sharp at the item's size on the
// window's pixel grid.
//
// Threads: main thread (painting runs where the scene graph asks for it).
class AppIconItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppIcon)

 public:
  explicit AppIconItem(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;
};

}  // namespace kadenzo::ui
