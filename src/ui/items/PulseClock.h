#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <array>

namespace kadenzo::ui {

// The clock of a pulsing ring: while running, `progress` goes from 0 to 1 over `duration`
// milliseconds along an ease-out curve, then starts again from 0, forever.
//
// A ring is a few points wide, so `progress` moves in kStepsPerPulse equal steps (each under a
// point of growth and an eighth of the opacity), and the clock wakes up only at the instants the
// curve reaches the next step: its window redraws when the ring would look different, about
// seven times a second (more often early in a pulse, where the curve is steep, never more often
// than kFramesPerSecond), rather than at a fixed frame rate for as long as the analysis runs,
// which may be for hours. Every frame of a window costs a walk over all its items, so frames are
// what an idle window spends.
//
// All running clocks share one timer, and a clock whose next step is due within a frame
// (kCoalesceMs) of another's takes it together with that one: rings in different windows then
// redraw in the same turn of the event loop instead of each waking the application on its own.
// A step is so shown at most one frame early; the rhythm stays that of each clock's own curve.
// No timer runs while no clock is running.
//
// Threads: main thread.
class PulseClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
  Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

 public:
  static constexpr int kStepsPerPulse = 8;
  static constexpr int kFramesPerSecond = 24;
  static constexpr int kCoalesceMs = 1000 / kFramesPerSecond;

  explicit PulseClock(QObject* parent = nullptr);
  ~PulseClock() override;

  [[nodiscard]] bool running() const { return running_; }
  void setRunning(bool running);
  [[nodiscard]] int duration() const { return duration_; }
  void setDuration(int milliseconds);
  [[nodiscard]] double progress() const { return progress_; }

  // Moves the clock to `elapsedMs` after its start (the clock's timer does this at every step).
  void advanceTo(qint64 elapsedMs);

 Q_SIGNALS:
  void runningChanged();
  void durationChanged();
  void progressChanged();

 private:
  // The step shown at `phaseMs` into a pulse: the curve's value rounded to the nearest step.
  [[nodiscard]] int stepAt(qint64 phaseMs) const;
  // The times into a pulse at which the shown step changes, for the current duration.
  void computeStepTimes();
  // Milliseconds from `elapsedMs` until the clock's next change is due.
  [[nodiscard]] qint64 dueIn(qint64 elapsedMs) const;
  friend class PulseTicker;

  bool running_ = false;
  int duration_ = 1200;
  double progress_ = 0;
  QElapsedTimer sinceStart_;
  QEasingCurve curve_;
  qint64 lastChangeMs_ = 0;
  // stepTimesMs_[k]: milliseconds into a pulse at which step k + 1 begins.
  std::array<double, kStepsPerPulse> stepTimesMs_{};
};

}  // namespace kadenzo::ui
