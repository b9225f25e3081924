#pragma once

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include "support/ViewFixture.h"
#include "ui/items/HoverHelp.h"

namespace kadenzo::testing {

// Views of the main window on the fake-backed state, with helpers for their controls.
class MainWindowFixture : public ViewFixture {
 protected:
  // Lets the state's change reach the views, then renders a frame, so that list views have laid out
  // the rows they create (their layout waits for the window's next polish).
  void settle() {
    ViewFixture::settle();
    if (window().isExposed()) (void)window().grabWindow();
    ViewFixture::settle();
  }

  void click(const QString& objectName, Qt::MouseButton button = Qt::LeftButton) {
    QQuickItem* target = need(objectName);
    if (!target) return;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window(), button, Qt::NoModifier, centre.toPoint());
    settle();
  }

  // The whole main window content, tall enough that every page shows all of its controls.
  QQuickItem* loadMainWindow(QSize size = QSize(1100, 1500)) { return load(QStringLiteral("MainWindowView"), {}, size); }
  // A page on its own.
  QQuickItem* loadPage(const QString& typeName, QSize size = QSize(1000, 1500)) { return load(typeName, {}, size); }

  // Clicks the tab at `index` (0 = 概览 … 5 = 设置).
  void showTab(int index) { click(QStringLiteral("tab%1").arg(index)); }

  // Clicks a text field, replaces its text by typing `text` (ASCII), and presses `key` (Enter by
  // default; Qt::Key_unknown presses nothing).
  void typeInto(const QString& objectName, const QString& text, Qt::Key key = Qt::Key_Return) {
    click(objectName);
    QTest::keyClick(&window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) QTest::keyClick(&window(), c.toLatin1());
    if (key != Qt::Key_unknown) QTest::keyClick(&window(), key);
    settle();
  }

  [[nodiscard]] QColor colorOf(const QString& objectName, const char* property = "color") const {
    const QQuickItem* found = need(objectName);
    return found ? found->property(property).value<QColor>() : QColor();
  }
  [[nodiscard]] bool shown(const QString& objectName) const {
    const QQuickItem* found = item(objectName);
    return found && found->isVisible();
  }
  [[nodiscard]] bool enabled(const QString& objectName) const {
    const QQuickItem* found = need(objectName);
    return found && found->isEnabled();
  }
  [[nodiscard]] double number(const QString& objectName, const char* property) const {
    const QQuickItem* found = need(objectName);
    return found ? found->property(property).toDouble() : -1;
  }

  // The hover help asked for last ("" when withdrawn).
  [[nodiscard]] QString hoverHelpText() const {
    auto* help = engine().singletonInstance<ui::HoverHelp*>(qmlTypeId("Kadenzo", 1, 0, "HoverHelp"));
    return help ? help->pendingText() : QString();
  }

  // A colour as the Theme names it.
  static QColor themeColor(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
  static QColor green() { return themeColor(0.196, 0.843, 0.294); }
  static QColor red() { return themeColor(1.0, 0.271, 0.227); }
  static QColor yellow() { return themeColor(1.0, 0.839, 0.039); }
  static QColor orange() { return themeColor(1.0, 0.624, 0.039); }
  static QColor gray() { return themeColor(0.557, 0.557, 0.576); }
  static QColor manualColor() { return themeColor(0.30, 0.86, 0.46); }
  static QColor cloudColor() { return themeColor(0.36, 0.64, 1.0); }
  static QColor aiColor() { return themeColor(1.0, 0.78, 0.24); }
  static QColor secondaryText() { return themeColor(1, 1, 1, 0.55); }

};

// Colours compared as 8-bit RGBA (QML stores them that way).
inline bool sameColor(const QColor& a, const QColor& b) { return a.rgba() == b.rgba(); }

}  // namespace kadenzo::testing
