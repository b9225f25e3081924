#pragma once

#include <QObject>
#include <functional>

#include "runtime/PostIfAlive.h"

class QScreen;

namespace kadenzo::runtime {
class MainQueue;
}

namespace kadenzo::app {

// Calls `check` after the screens change: one added, removed or made primary, or one whose size or
// work area changes. One change comes as several notices (the screen's size, then the work area the
// window manager works out anew); `check` runs once after them, in a later turn of the main queue,
// and not at all once the watch is gone.
// Threads: main thread.
class ScreenWatch final : public QObject {
 public:
  ScreenWatch(runtime::MainQueue& mainQueue, std::function<void()> check);

 private:
  void watch(QScreen* screen);
  void changed();

  runtime::MainQueue& mainQueue_;
  std::function<void()> check_;
  // A check is queued (one for a burst of notices).
  bool pending_ = false;
  runtime::LifeToken life_;
};

}  // namespace kadenzo::app
