/*
 * Gathers Qt's screen notices into one queued call of `check_`: each notice goes through
 * `changed()`, which posts only while `pending_` is clear.
 */
#include "app/ScreenWatch.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

namespace kadenzo::app {

ScreenWatch::ScreenWatch(runtime::MainQueue& mainQueue, std::function<void()> check)
    : mainQueue_(mainQueue), check_(std::move(check)) {
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watch(screen);
    changed();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { changed(); });
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { changed(); });
}

void ScreenWatch::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { changed(); });
  connect(screen, &QScreen::availableGeometryChanged, this, [this] { changed(); });
}

void ScreenWatch::changed() {
  if (pending_) return;
  pending_ = true;
  runtime::postIfAlive(mainQueue_, life_.watch(), [this] {
    // Cleared before the check runs, so that a screen notice arriving during the check queues
    // another one instead of being dropped.
    pending_ = false;
    check_();
  });
}

}  // namespace kadenzo::app
