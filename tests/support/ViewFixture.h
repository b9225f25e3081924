#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>

#include "state/AppStateFixture.h"
#include "support/RecordingShell.h"
#include "ui/viewmodels/AppStateModel.h"

class QQmlEngine;

namespace kadenzo::testing {

// The colours of a key without a source and of the user's own correction, as the views draw them.
inline const QColor kGray = QColor::fromRgbF(0.557f, 0.557f, 0.576f);
inline const QColor kManual = QColor::fromRgbF(0.30f, 0.86f, 0.46f);

// A view of the QML module on the application state of AppStateFixture (fakes, manual clock and
// main queue), in a window of the offscreen platform. make() or boot() the state first, then
// load() a view by its type name; the view gets the state's model as `appState` unless the
// properties given say otherwise.
//
// settle() lets the model's refresh and the scene catch up after the state changed (it processes
// Qt events; it does not run the state's main queue, which the test drives itself).
// The item named `objectName` at or below `from`, searching the visual tree (items that repeaters
// and list views create have no QObject parent in the view) and the object tree (items whose
// visual parent is elsewhere, such as popups); null when there is none.
QQuickItem* findNamedItem(QQuickItem* from, const QString& objectName);

// Texts of a view that show a sharp or a flat (ViewFixture::textsWithAccidentals()).
struct AccidentalTexts {
  QStringList all;
  QStringList wide;
};

class ViewFixture : public AppStateFixture {
 protected:
  ViewFixture();
  // `prepareDataFolder` runs on the key database's folder before the database opens it.
  explicit ViewFixture(const std::function<void(const std::filesystem::path&)>& prepareDataFolder);
  ~ViewFixture() override;

  // The model over `state` (made on first use).
  ui::AppStateModel& model();
  // Loads the view `typeName` of the module as the window's root item, sized to its implicit size
  // unless `size` is given; fails the test (and returns null) when it does not load.
  QQuickItem* load(const QString& typeName, QVariantMap properties = {}, QSize size = {});
  // The item of the loaded view with this objectName (searching the whole window, object and visual
  // children), or null.
  [[nodiscard]] QQuickItem* item(const QString& objectName) const;
  // Like item(), but fails the test when there is none.
  QQuickItem* need(const QString& objectName) const;
  // A property of a named item, as a string.
  [[nodiscard]] QString text(const QString& objectName, const char* property = "text") const;
  // Processes Qt events until nothing is pending (bounded), after the state changed, and waits until
  // the window is polished (its layouts have placed their items).
  void settle();
  // The window's pixels.
  QImage grab();
  // Saves the window's pixels to `path` (for looking at, and for the render target).
  void saveImage(const QString& path);
  // Clicks the centre of a named item (left button).
  void click(const QString& objectName);
  // The texts shown in the window that hold a sharp or a flat: all of them, and those whose sign
  // is drawn wider than a Latin capital of their face and size (the full-width signs of the CJK
  // faces, which open a gap in "A♭ Minor").
  [[nodiscard]] AccidentalTexts textsWithAccidentals() const;

  [[nodiscard]] QQuickView& window() const { return *window_; }
  [[nodiscard]] QQmlEngine& engine() const;

  RecordingShell shell;

 private:
  std::unique_ptr<ui::AppStateModel> model_;
  std::unique_ptr<QQuickView> window_;
};

}  // namespace kadenzo::testing
