/*
 * Carries SIGTERM and SIGINT into the Qt event loop: the handler writes the signal number as one
 * byte to a socket pair, and a notifier on the other end emits `terminationRequested` with it.
 */
#include "app/TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace kadenzo::app {

namespace {

int gSockets[2] = {-1, -1};

void onSignal(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  // Nothing else is safe here; a full socket only loses a repeated request.
  [[maybe_unused]] const auto written = ::write(gSockets[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so the handler cannot hang on a full socket and the read loop below ends once it
  // is drained.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSockets) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(gSockets[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(gSockets[1], &byte, 1) == 1) Q_EMIT terminationRequested(byte);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // The default action comes back before the sockets close, so a later signal does not reach
  // `onSignal` with a closed descriptor.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  notifier_.reset();
  for (int& fd : gSockets) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace kadenzo::app
