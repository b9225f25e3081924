#include "ui/PulseClock.h"

#include <QPointF>
#include <algorithm>
#include <cmath>

namespace kadenzo::ui {

PulseClock::PulseClock(QObject* parent) : QObject(parent) {
  // Ease-out: fast at first, slowing towards the end.
  curve_.setType(QEasingCurve::BezierSpline);
  curve_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  computeStepTimes();
}

PulseClock::~PulseClock() = default;

void PulseClock::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running_) {
    sinceStart_.start();
    lastChangeMs_ = 0;
    advanceTo(0);
    scheduleNext(0);
  } else {
    timer_.stop();
    advanceTo(0);
  }
  Q_EMIT runningChanged();
}

void PulseClock::setDuration(int milliseconds) {
  milliseconds = std::max(1, milliseconds);
  if (milliseconds == duration_) return;
  duration_ = milliseconds;
  computeStepTimes();
  if (running_) scheduleNext(sinceStart_.elapsed());
  Q_EMIT durationChanged();
}

void PulseClock::computeStepTimes() {
  // Step k + 1 is shown from where the curve passes halfway between steps k and k + 1; the curve
  // rises monotonically, so halving the interval finds that time.
  for (int k = 0; k < kStepsPerPulse; ++k) {
    const double threshold = (k + 0.5) / kStepsPerPulse;
    double low = 0;
    double high = 1;
    for (int i = 0; i < 30; ++i) {
      const double mid = (low + high) / 2;
      (curve_.valueForProgress(mid) < threshold ? low : high) = mid;
    }
    stepTimesMs_[static_cast<std::size_t>(k)] = high * duration_;
  }
}

int PulseClock::stepAt(qint64 phaseMs) const {
  const double value = curve_.valueForProgress(static_cast<double>(phaseMs) / duration_);
  return static_cast<int>(std::lround(value * kStepsPerPulse));
}

void PulseClock::tick() {
  const qint64 elapsed = sinceStart_.elapsed();
  advanceTo(elapsed);
  scheduleNext(elapsed);
}

void PulseClock::scheduleNext(qint64 elapsedMs) {
  const double phase = static_cast<double>(elapsedMs % duration_);
  // The next change: the next step of this pulse, or the start of the next pulse.
  const auto next = std::upper_bound(stepTimesMs_.begin(), stepTimesMs_.end(), phase);
  const double due = next == stepTimesMs_.end() ? duration_ : *next;
  const qint64 dueIn = static_cast<qint64>(std::ceil(due - phase));
  // Never two changes closer than a frame apart.
  const qint64 frameFree = lastChangeMs_ + 1000 / kFramesPerSecond - elapsedMs;
  timer_.start(static_cast<int>(std::max<qint64>({dueIn, frameFree, 1})));
}

void PulseClock::advanceTo(qint64 elapsedMs) {
  const int step = stepAt(elapsedMs % duration_);
  const double value = static_cast<double>(step) / kStepsPerPulse;
  if (value == progress_) return;
  progress_ = value;
  lastChangeMs_ = elapsedMs;
  Q_EMIT progressChanged();
}

}  // namespace kadenzo::ui
