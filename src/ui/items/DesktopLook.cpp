#include "ui/items/DesktopLook.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QQuickStyle>

namespace kadenzo::ui {

void applyDesktopLook(QApplication& app) {
  QQuickStyle::setStyle(QStringLiteral("Fusion"));

  QPalette dark;
  const QColor window(40, 40, 42);
  const QColor base(30, 30, 32);
  const QColor text(235, 235, 240);
  const QColor button(58, 58, 62);
  const QColor highlight(10, 132, 255);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, QColor(50, 50, 54));
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 146));
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, button);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::white);
  dark.setColor(QPalette::Highlight, highlight);
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, highlight);
  dark.setColor(QPalette::Light, QColor(80, 80, 86));
  dark.setColor(QPalette::Midlight, QColor(66, 66, 70));
  dark.setColor(QPalette::Mid, QColor(48, 48, 52));
  dark.setColor(QPalette::Dark, QColor(24, 24, 26));
  dark.setColor(QPalette::Shadow, Qt::black);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, QColor(120, 120, 126));
  }
  QApplication::setPalette(dark);

  // A sans face that covers Chinese (with simplified glyph forms) and Latin alike.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
  QApplication::setFont(font);
  // Texts that show key names use the Latin face (its sharps and flats are narrow); the Chinese
  // in them comes from the same CJK face as everywhere else, not from whichever CJK face the font
  // configuration would pick (often one with Japanese glyph forms).
  QFont::insertSubstitution(QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"));
  (void)app;
}

}  // namespace kadenzo::ui
