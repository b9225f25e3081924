#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace kadenzo::app {

// Turns SIGTERM and SIGINT (session logout, Ctrl+C in a terminal) into a call of `quit` on the
// main thread, so that the application ends through its normal termination path. The signal
// handler only writes a byte to a socket that the event loop watches.
//
// One instance per process. Threads: construct and destroy on the main thread.
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 Q_SIGNALS:
  void terminationRequested(int signalNumber);

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kadenzo::app
