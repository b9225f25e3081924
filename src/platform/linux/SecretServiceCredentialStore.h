#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/CredentialStore.h"
#include "runtime/MainQueue.h"
#include "runtime/SerialQueue.h"

namespace kadenzo::platform {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet ...) through libsecret, in the
// default collection, one item per name (attribute "item").
//
// The service may hold a call open for as long as it shows the user a prompt (to unlock the
// keyring, or to choose the password of a new one), so its calls run on a worker thread of the
// store's own, in the order they were made:
// - store() and remove() take effect in this object at once and are queued for the service; the
//   outcome comes back on the main queue. A read of an item answers what this run stored or read
//   last, so a read after a write never waits for the service.
// - readAhead() asks the service in the background; its answer is taken on the main queue, unless
//   this run stored or removed the item meanwhile (that change stands). The application reads its
//   secret this way while it starts, so a keyring that first asks the user to unlock it holds up
//   nothing but what needs the secret.
// - read() of an item that this run has neither stored nor read yet waits for the service.
// When the Secret Service does not answer (no session bus, no service, an error), the store logs
// one warning and from then on keeps secrets in memory for the rest of the run: nothing is
// written to disk in the clear, and a secret stored in an earlier run is not seen. Secrets never
// reach the log.
//
// Threads: construct, call and destroy on the main thread of `mainQueue`, which must outlive the
// store. Destruction waits up to kShutdownWait for the writes still queued, then gives up on them
// (a prompt still open is abandoned); a read still waiting is abandoned at once, and its `done`
// is not called.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  static constexpr std::chrono::seconds kShutdownWait{3};

  explicit SecretServiceCredentialStore(runtime::MainQueue& mainQueue);
  ~SecretServiceCredentialStore() override;
  SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
  SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  void store(std::string_view item, std::string_view secret) override;
  void remove(std::string_view item) override;
  void readAhead(std::string_view item, std::function<void()> done) override;
  [[nodiscard]] bool isReadingAhead(std::string_view item) const override;

  // True once the service failed to answer and secrets live in memory only.
  [[nodiscard]] bool isInMemoryOnly() const { return inMemoryOnly_; }
  // Once secrets live in memory only: that the desktop's keyring did not answer, with the Secret
  // Service's own words.
  [[nodiscard]] std::optional<std::string> unavailableReason() const override;
  // Writes queued for the service whose outcome has not come back yet.
  [[nodiscard]] int pendingWrites() const { return pendingWrites_; }

 private:
  struct Shared;
  void queueWrite(std::string item, std::optional<std::string> secret);
  void readAheadAnswered(const std::string& item, std::optional<std::string> value,
                         const std::optional<std::string>& failure);
  void fallBackToMemory(std::string_view operation, const std::string& reason);

  runtime::MainQueue& mainQueue_;
  // Shared with the worker's tasks, which may outlive the store by a moment.
  const std::shared_ptr<Shared> shared_;

  // Main thread only: what this run knows of each item (none: known to be absent).
  std::map<std::string, std::optional<std::string>, std::less<>> known_;
  // Items asked for by readAhead() whose answer is still to come, with who waits for it.
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> readingAhead_;
  bool inMemoryOnly_ = false;
  std::string reason_;  // the service's words when it failed
  int pendingWrites_ = 0;

  // Declared last: joined before the rest goes.
  runtime::SerialQueue worker_;
};

}  // namespace kadenzo::platform
