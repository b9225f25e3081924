/*
 * Shows a QML view in a real window over a model of the fixture's state, then finds, reads, clicks
 * and captures its items. load() has to succeed before engine() or grab() is used, since both
 * dereference the window, while item() just finds nothing without one. Lookups by name go through
 * item(); need() turns a miss into a test failure, and text() and click() build on it. settle()
 * ties the steps together: load(), click() and grab() call it so that events and layout have
 * caught up.
 */
#include "support/ViewFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlEngine>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include "ui/OfflineNetworkAccess.h"

namespace kadenzo::testing {

ViewFixture::ViewFixture() = default;

ViewFixture::ViewFixture(const std::function<void(const std::filesystem::path&)>& prepareDataFolder)
    : AppStateFixture(prepareDataFolder) {}

ViewFixture::~ViewFixture() {
  // The view's bindings read the model and the model works on the base fixture's state, so they go
  // in that order, before the base class is destroyed.
  window_.reset();
  model_.reset();
}

ui::AppStateModel& ViewFixture::model() {
  if (!model_) {
    // A test that has already called make() or boot() keeps its state; otherwise a default one is
    // made here.
    if (!state) make();
    model_ = std::make_unique<ui::AppStateModel>(*state, mainQueue, clock);
    model_->setShellCommands(&shell);
  }
  return *model_;
}

QQmlEngine& ViewFixture::engine() const { return *window_->engine(); }

QQuickItem* ViewFixture::load(const QString& typeName, QVariantMap properties, QSize size) {
  if (!properties.contains(QStringLiteral("appState"))) {
    properties.insert(QStringLiteral("appState"), QVariant::fromValue(&model()));
  }
  // A second load() destroys the previous window, so item pointers taken from it dangle.
  window_ = std::make_unique<QQuickView>();
  ui::closeNetworkOf(*window_->engine());
  window_->setColor(QColor::fromRgbF(0.157f, 0.157f, 0.165f));
  // Has to precede setSource(), which creates the root object: required properties must have their
  // values at creation.
  window_->setInitialProperties(properties);
  // The default QSize is invalid (-1 × -1), which lets the root item size the window; with a valid
  // size the root item follows the window.
  window_->setResizeMode(size.isValid() ? QQuickView::SizeRootObjectToView : QQuickView::SizeViewToRootObject);
  window_->setSource(QUrl(QStringLiteral("qrc:/Kadenzo/") + typeName + QStringLiteral(".qml")));
  if (window_->status() != QQuickView::Ready || !window_->rootObject()) {
    QString errors;
    for (const auto& error : window_->errors()) errors += error.toString() + QLatin1Char('\n');
    ADD_FAILURE() << "the view " << typeName.toStdString() << " does not load:\n" << errors.toStdString();
    return nullptr;
  }
  if (size.isValid()) window_->resize(size);
  window_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  settle();
  return window_->rootObject();
}

QQuickItem* findNamedItem(QQuickItem* from, const QString& objectName) {
  if (!from) return nullptr;
  if (from->objectName() == objectName) return from;
  for (QQuickItem* child : from->childItems()) {
    if (QQuickItem* found = findNamedItem(child, objectName)) return found;
  }
  // Items whose visual parent is `from` were searched by the loop above, so only those shown
  // elsewhere are followed here.
  for (QQuickItem* child : from->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly)) {
    if (child->parentItem() != from) {
      if (QQuickItem* found = findNamedItem(child, objectName)) return found;
    }
  }
  return nullptr;
}

QQuickItem* ViewFixture::item(const QString& objectName) const {
  if (!window_ || !window_->rootObject()) return nullptr;
  QQuickItem* root = window_->contentItem();
  // findChild() covers the object tree, also through objects that are not items; delegates without
  // a QObject parent there need the second, visual search.
  if (QQuickItem* found = root->findChild<QQuickItem*>(objectName)) return found;
  return findNamedItem(root, objectName);
}

namespace {

void collectAccidentals(QQuickItem* from, AccidentalTexts& out) {
  // isVisible() includes the ancestors' visibility, so a hidden item's whole subtree can be
  // skipped.
  if (!from || !from->isVisible()) return;
  const QString shown = from->property("text").toString();
  if (from->inherits("QQuickText") && (shown.contains(QChar(0x266F)) || shown.contains(QChar(0x266D)))) {
    const QString entry = from->objectName() + QStringLiteral(": ") + shown;
    out.all << entry;
    const QFontMetricsF metrics(from->property("font").value<QFont>());
    const qreal latin = metrics.horizontalAdvance(QLatin1Char('A'));
    // If "A" advances 9 and the sharp 14, the text is listed as wide; the break lists a text with
    // both signs once.
    for (const QChar sign : {QChar(0x266F), QChar(0x266D)}) {
      if (shown.contains(sign) && metrics.horizontalAdvance(sign) > latin) {
        out.wide << entry;
        break;
      }
    }
  }
  for (QQuickItem* child : from->childItems()) collectAccidentals(child, out);
}

}  // namespace

AccidentalTexts ViewFixture::textsWithAccidentals() const {
  AccidentalTexts out;
  if (window_) collectAccidentals(window_->contentItem(), out);
  return out;
}

QQuickItem* ViewFixture::need(const QString& objectName) const {
  QQuickItem* found = item(objectName);
  if (!found) ADD_FAILURE() << "no item named " << objectName.toStdString();
  return found;
}

QString ViewFixture::text(const QString& objectName, const char* property) const {
  const QQuickItem* found = need(objectName);
  // An unknown property also gives an empty string, but without a test failure.
  return found ? found->property(property).toString() : QString();
}

void ViewFixture::settle() {
  // Handling one event may post another, hence several rounds; the limit keeps endless reposting,
  // as by an animation, from hanging the test.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  if (window_ && window_->isExposed()) {
    QTest::qWait(0);
    // Layouts move items only when the window is polished for its next frame: wait for that, so
    // that the geometry a test reads (and clicks at) is the laid-out one.
    QQuickTest::qWaitForPolish(window_.get(), 2000);
  }
}

QImage ViewFixture::grab() {
  settle();
  return window_->grabWindow();
}

void ViewFixture::saveImage(const QString& path) { grab().save(path); }

void ViewFixture::click(const QString& objectName) {
  QQuickItem* target = need(objectName);
  if (!target) return;
  // An item of 100 × 40 at (10, 20) in the scene has its local centre at (50, 20) and is clicked
  // at (60, 40).
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
}

}  // namespace kadenzo::testing
