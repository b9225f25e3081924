#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

class QLocalServer;

namespace kadenzo::platform {
class InstanceLock;
}

namespace kadenzo::app {

// One running copy of the application per user profile. The first copy claims the profile: a
// lock in the user's runtime folder, named after the profile's settings folder (copies with other
// profiles or other runtime folders run side by side), and a local socket next to it. A later
// copy finds the claim taken and asks the running copy over that socket to show its main window.
// The claim ends with the first copy's process, also when it is killed.
//
// When there is no usable runtime folder or the lock cannot be taken for another reason, the
// copy runs unclaimed (logged), as before there was a claim.
//
// Threads: main thread (the Qt GUI thread), after the application object exists.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role { primary, secondary, unclaimed };

  SingleInstance(const std::optional<std::filesystem::path>& runtimeFolder, const std::filesystem::path& configFolder);
  ~SingleInstance() override;

  [[nodiscard]] Role role() const { return role_; }
  // For a secondary copy: asks the running copy to show its main window and waits (at most
  // `timeout`; the running copy may still be starting) until it confirms; false when it did not.
  bool askRunningCopyToShow(std::chrono::milliseconds timeout);

 Q_SIGNALS:
  // A later copy asked this (primary) copy to show its main window.
  void showRequested();

 private:
  void listen();
  void answerNextConnection();

  Role role_ = Role::unclaimed;
  QString socketPath_;
  std::unique_ptr<platform::InstanceLock> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kadenzo::app
