#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <string_view>

namespace kadenzo::ui {

// Symbol images by name, drawn with the Material Design icon font: one table maps every symbol
// name the views use onto a glyph of that font.
//
// Threads: any (the table is constant).
class SymbolIcons final : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Symbols)
  QML_SINGLETON
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

 public:
  using QObject::QObject;

  // The glyph (one character) of a symbol name; "" for a name the table lacks.
  Q_INVOKABLE static QString glyph(const QString& name);
  [[nodiscard]] static QString fontFamily() { return QStringLiteral("Material Icons"); }

  // Every name in the table, for tests that check the font covers them.
  [[nodiscard]] static QStringList names();
};

}  // namespace kadenzo::ui
