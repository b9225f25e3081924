#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/CredentialStore.h"
#include "runtime/MainQueue.h"
#include "runtime/PostIfAlive.h"

namespace kadenzo::platform {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet ...) through libsecret, in the
// default collection, one item per name (attribute "item").
//
// The service may hold a call open for as long as it shows the user a prompt (to unlock the
// keyring, or to choose the password of a new one), and a keyring daemon that is stopped or hung
// holds it for good, so its calls run on a worker thread of the store's own ("kadenzo.secrets"),
// in the order they were made, each without blocking that thread:
// - store() and remove() take effect in this object at once and are queued for the service; the
//   outcome comes back on the main queue. A read of an item answers what this run stored or read
//   last, so a read after a write never waits for the service.
// - readAhead() asks the service in the background; its answer is taken on the main queue, unless
//   this run stored or removed the item meanwhile (that change stands). The application reads its
//   secret this way while it starts, so a keyring that first asks the user to unlock it holds up
//   nothing but what needs the secret. A read that has no answer after kReadTimeout (on the main
//   queue's clock) is given up, its prompt withdrawn.
// - read() never waits for the service: an item that this run has neither stored nor read yet
//   gives none, and is read ahead from then on (isReadingAhead() tells).
// A read that ends without the secret although the keyring may hold it says why in readFailure():
// the keyring did not answer in time, or the user cancelled its unlock (the item stays locked);
// the item is not asked for again in this run. When the Secret Service does not answer (no session
// bus, no service, an error, the service gone while it asked), the store logs one warning and from
// then on keeps secrets in memory for the rest of the run: nothing is written to disk in the clear,
// and a secret stored in an earlier run is not seen. Secrets never reach the log.
//
// Threads: construct, call and destroy on the main thread of `mainQueue`, which must outlive the
// store. Destruction gives up on reads still waiting at once (a prompt still open is withdrawn,
// and their `done` is not called), waits up to kShutdownWait for the writes still queued, then
// gives up on them too; it never waits for the service beyond that, and for a bus that does not
// take what the store still sends only a moment (half a second).
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  static constexpr std::chrono::seconds kShutdownWait{3};
  static constexpr std::chrono::seconds kReadTimeout{30};

  explicit SecretServiceCredentialStore(runtime::MainQueue& mainQueue);
  ~SecretServiceCredentialStore() override;
  SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
  SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  void store(std::string_view item, std::string_view secret) override;
  void remove(std::string_view item) override;
  void readAhead(std::string_view item, std::function<void()> done) override;
  [[nodiscard]] bool isReadingAhead(std::string_view item) const override;
  // "系统钥匙环没有回答（等了 30 秒）", "系统钥匙环的解锁被取消", or, once secrets live in memory only
  // and this run has not stored the item, unavailableReason().
  [[nodiscard]] std::optional<std::string> readFailure(std::string_view item) const override;

  // True once the service failed to answer and secrets live in memory only.
  [[nodiscard]] bool isInMemoryOnly() const { return inMemoryOnly_; }
  // Once secrets live in memory only: that the desktop's keyring did not answer, with the Secret
  // Service's own words.
  [[nodiscard]] std::optional<std::string> unavailableReason() const override;
  // Writes queued for the service whose outcome has not come back yet.
  [[nodiscard]] int pendingWrites() const { return pendingWrites_; }

 private:
  struct Outcome;
  class Worker;
  // A read ahead still under way: who waits for it, its call and its time-out.
  struct Reading {
    std::vector<std::function<void()>> waiting;
    std::uint64_t call = 0;
    runtime::TimerHandle timeout;
  };

  void queueWrite(std::string item, std::optional<std::string> secret);
  // A read ahead ended with the service's answer, or with none in time.
  void readAheadEnded(const std::string& item, std::optional<Outcome> outcome);
  // Takes the service's answer to a read of `item`.
  void took(const std::string& item, Outcome outcome);
  void notAnswered(const std::string& item);
  void fallBackToMemory(std::string_view operation, const std::string& reason);

  runtime::MainQueue& mainQueue_;
  // Ends as the store goes: answers still on their way to the main queue are dropped.
  runtime::LifeToken alive_;

  // Main thread only: what this run knows of each item (none: known to be absent).
  std::map<std::string, std::optional<std::string>, std::less<>> known_;
  // Items whose read ended without the secret although the keyring may hold it, with why.
  std::map<std::string, std::string, std::less<>> unreadable_;
  std::map<std::string, Reading, std::less<>> readingAhead_;
  bool inMemoryOnly_ = false;
  std::string reason_;  // the service's words when it failed
  int pendingWrites_ = 0;

  // Declared last: stopped before the rest goes.
  std::unique_ptr<Worker> worker_;
};

}  // namespace kadenzo::platform
