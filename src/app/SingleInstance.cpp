#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/linux/InstanceLock.h"
#include "runtime/Log.h"

namespace kadenzo::app {

namespace {

constexpr const char* kLogComponent = "shell";
constexpr char kShowRequest[] = "show\n";
constexpr char kShown[] = "shown\n";
constexpr qint64 kRetryMs = 50;

// A name that stays the same for the same settings folder across runs and builds (FNV-1a).
std::string profileName(const std::filesystem::path& configFolder) {
  const std::string text = std::filesystem::absolute(configFolder).lexically_normal().string();
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("kadenzo-") + hex;
}

}  // namespace

SingleInstance::SingleInstance(const std::optional<std::filesystem::path>& runtimeFolder,
                               const std::filesystem::path& configFolder) {
  if (!runtimeFolder) {
    runtime::logWarning(kLogComponent, "no runtime folder for the single-instance claim; running unclaimed");
    return;
  }
  const std::string name = profileName(configFolder);
  socketPath_ = QString::fromStdString((*runtimeFolder / (name + ".socket")).string());
  platform::InstanceLock::Outcome outcome = platform::InstanceLock::Outcome::unavailable;
  lock_ = platform::InstanceLock::acquire(*runtimeFolder / (name + ".lock"), &outcome);
  switch (outcome) {
    case platform::InstanceLock::Outcome::acquired:
      role_ = Role::primary;
      listen();
      break;
    case platform::InstanceLock::Outcome::heldElsewhere:
      role_ = Role::secondary;
      break;
    case platform::InstanceLock::Outcome::unavailable:
      runtime::logWarning(kLogComponent, "the single-instance lock in " + runtimeFolder->string() +
                                             " cannot be taken; running unclaimed");
      break;
  }
}

SingleInstance::~SingleInstance() {
  // The socket file goes while the lock is still held, so the next copy never removes a live one.
  if (server_) server_->close();
  server_.reset();
  lock_.reset();
}

void SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a copy that was killed: the lock says nobody serves it any more.
  QLocalServer::removeServer(socketPath_);
  if (!server_->listen(socketPath_)) {
    runtime::logWarning(kLogComponent, "cannot listen for later copies on " + socketPath_.toStdString() + ": " +
                                           server_->errorString().toStdString());
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answerNextConnection);
}

void SingleInstance::answerNextConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // Nothing but one short line is ever sent: anything longer is not ours.
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine();
      if (line == kShowRequest) {
        Q_EMIT showRequested();
        socket->write(kShown);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::askRunningCopyToShow(std::chrono::milliseconds timeout) {
  if (role_ != Role::secondary) return false;
  const QDeadlineTimer deadline(timeout);
  // The running copy takes the lock first and listens right after, so the socket may be missing
  // for a moment.
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(kShowRequest);
      if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
      while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
      }
      return socket.readLine() == kShown;
    }
    if (deadline.hasExpired()) return false;
    QEventLoop pause;
    QTimer::singleShot(std::min<qint64>(kRetryMs, deadline.remainingTime()), &pause, &QEventLoop::quit);
    pause.exec();
  }
}

}  // namespace kadenzo::app
