#include "ui/items/PulseClock.h"

#include <QCoreApplication>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kadenzo::ui {

// The one timer of the running clocks; it lives as long as the application object.
class PulseTicker : public QObject {
 public:
  // None once the application object is gone (or before it exists).
  static PulseTicker* instance() {
    static QPointer<PulseTicker> ticker;
    if (!ticker && QCoreApplication::instance()) ticker = new PulseTicker(QCoreApplication::instance());
    return ticker;
  }

  void add(PulseClock* clock) {
    if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end()) clocks_.push_back(clock);
    schedule();
  }
  void remove(PulseClock* clock) {
    std::erase(clocks_, clock);
    schedule();
  }
  void schedule() {
    if (clocks_.empty()) {
      timer_.stop();
      return;
    }
    qint64 next = std::numeric_limits<qint64>::max();
    for (const PulseClock* clock : clocks_) next = std::min(next, clock->dueIn(clock->sinceStart_.elapsed()));
    timer_.start(static_cast<int>(std::max<qint64>(next, 1)));
  }

 private:
  explicit PulseTicker(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }

  void tick() {
    // A clock's progress handlers may stop or start clocks: walk a copy.
    const std::vector<QPointer<PulseClock>> due(clocks_.begin(), clocks_.end());
    for (const QPointer<PulseClock>& clock : due) {
      if (!clock || !clock->running_) continue;
      const qint64 now = clock->sinceStart_.elapsed();
      // Due now, or within a frame of now: shown in this turn.
      const qint64 in = clock->dueIn(now);
      if (in < PulseClock::kCoalesceMs) clock->advanceTo(now + in);
    }
    schedule();
  }

  QTimer timer_;
  std::vector<PulseClock*> clocks_;
};

PulseClock::PulseClock(QObject* parent) : QObject(parent) {
  // Ease-out: fast at first, slowing towards the end.
  curve_.setType(QEasingCurve::BezierSpline);
  curve_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  computeStepTimes();
}

PulseClock::~PulseClock() {
  if (PulseTicker* ticker = PulseTicker::instance(); ticker && running_) ticker->remove(this);
}

void PulseClock::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  PulseTicker* ticker = PulseTicker::instance();
  if (running_) {
    sinceStart_.start();
    lastChangeMs_ = 0;
    advanceTo(0);
    if (ticker) ticker->add(this);
  } else {
    if (ticker) ticker->remove(this);
    advanceTo(0);
  }
  Q_EMIT runningChanged();
}

void PulseClock::setDuration(int milliseconds) {
  milliseconds = std::max(1, milliseconds);
  if (milliseconds == duration_) return;
  duration_ = milliseconds;
  computeStepTimes();
  if (PulseTicker* ticker = PulseTicker::instance(); ticker && running_) ticker->schedule();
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

qint64 PulseClock::dueIn(qint64 elapsedMs) const {
  // Never two changes closer than a frame apart.
  const qint64 frameFree = lastChangeMs_ + 1000 / kFramesPerSecond - elapsedMs;
  // A step that has begun and is not shown yet is due now.
  if (static_cast<double>(stepAt(elapsedMs % duration_)) / kStepsPerPulse != progress_) {
    return std::max<qint64>(frameFree, 0);
  }
  const double phase = static_cast<double>(elapsedMs % duration_);
  // The next change: the next step of this pulse, or the start of the next pulse.
  const auto next = std::upper_bound(stepTimesMs_.begin(), stepTimesMs_.end(), phase);
  const double due = next == stepTimesMs_.end() ? duration_ : *next;
  const qint64 stepIn = static_cast<qint64>(std::ceil(due - phase));
  return std::max<qint64>({stepIn, frameFree, 1});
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
