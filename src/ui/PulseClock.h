#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// The clock of a pulsing ring: while running, `progress` goes from 0 to 1 over `duration`
// milliseconds along an ease-out curve, then starts again from 0, forever.
//
// Every running clock of the process advances on one shared timer at kFramesPerSecond, so that a
// ring that pulses for as long as the analysis runs (that may be for hours) redraws its windows a
// couple of dozen times a second rather than at the display's full rate; no timer runs while no
// clock does.
//
// Threads: main thread.
class PulseClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
  Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

 public:
  static constexpr int kFramesPerSecond = 24;

  explicit PulseClock(QObject* parent = nullptr);
  ~PulseClock() override;

  [[nodiscard]] bool running() const { return running_; }
  void setRunning(bool running);
  [[nodiscard]] int duration() const { return duration_; }
  void setDuration(int milliseconds);
  [[nodiscard]] double progress() const { return progress_; }

  // Moves the clock to `elapsedMs` after its start (the shared timer does this on every frame).
  void advanceTo(qint64 elapsedMs);

 Q_SIGNALS:
  void runningChanged();
  void durationChanged();
  void progressChanged();

 private:
  void tick();

  bool running_ = false;
  int duration_ = 1200;
  double progress_ = 0;
  QElapsedTimer sinceStart_;
  QEasingCurve curve_;
};

}  // namespace kadenzo::ui
