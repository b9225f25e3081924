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
  // Makes the font in `file` (the copy installed with the application) available to every view, so
  // that the symbols show also where the font package is not installed. False when the file is
  // missing or holds no face of the font's family (the font package's copy, if any, serves then).
  // Call on the main thread, after the application object is made and before any view.
  static bool addFontFile(const QString& file);

  // Every name in the table, for tests that check the font covers them.
  [[nodiscard]] static QStringList names();
};

}  // namespace kadenzo::ui
