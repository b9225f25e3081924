#include "ui/PulseClock.h"

#include <QPointF>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace kadenzo::ui {

namespace {

// The one timer of every running clock.
class SharedTicker : public QObject {
 public:
  static SharedTicker& instance() {
    static SharedTicker ticker;
    return ticker;
  }

  void add(PulseClock* clock, std::function<void()> tick) {
    clocks_.push_back({clock, std::move(tick)});
    if (!timer_.isActive()) timer_.start();
  }
  void remove(PulseClock* clock) {
    std::erase_if(clocks_, [clock](const Entry& e) { return e.clock == clock; });
    if (clocks_.empty()) timer_.stop();
  }

 private:
  struct Entry {
    PulseClock* clock;
    std::function<void()> tick;
  };

  SharedTicker() {
    timer_.setInterval(1000 / PulseClock::kFramesPerSecond);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const auto clocks = clocks_;
      for (const Entry& e : clocks) e.tick();
    });
  }

  QTimer timer_;
  std::vector<Entry> clocks_;
};

}  // namespace

PulseClock::PulseClock(QObject* parent) : QObject(parent) {
  // Ease-out: fast at first, slowing towards the end.
  curve_.setType(QEasingCurve::BezierSpline);
  curve_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
}

PulseClock::~PulseClock() {
  if (running_) SharedTicker::instance().remove(this);
}

void PulseClock::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running_) {
    sinceStart_.start();
    advanceTo(0);
    SharedTicker::instance().add(this, [this] { tick(); });
  } else {
    SharedTicker::instance().remove(this);
    advanceTo(0);
  }
  Q_EMIT runningChanged();
}

void PulseClock::setDuration(int milliseconds) {
  milliseconds = std::max(1, milliseconds);
  if (milliseconds == duration_) return;
  duration_ = milliseconds;
  Q_EMIT durationChanged();
}

void PulseClock::tick() { advanceTo(sinceStart_.elapsed()); }

void PulseClock::advanceTo(qint64 elapsedMs) {
  const double phase = static_cast<double>(elapsedMs % duration_) / duration_;
  const double value = curve_.valueForProgress(phase);
  if (value == progress_) return;
  progress_ = value;
  Q_EMIT progressChanged();
}

}  // namespace kadenzo::ui
