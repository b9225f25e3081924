#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// The platform's store of secrets: one text per item name.
//
// Threads: main thread only. A store whose platform service answers later (or asks the user to
// unlock it first) never waits for it: read() of an item it does not know yet gives none and
// starts reading the item ahead (isReadingAhead() holds). Failures are handled inside the store: a read
// that cannot reach the service gives none, and a secret that cannot be stored is kept in memory
// for this run. Secrets are never logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret stored under `item`, or none when there is no such item (or while it is being read).
  [[nodiscard]] virtual std::optional<std::string> read(std::string_view item) = 0;
  // Creates or replaces the item.
  virtual void store(std::string_view item, std::string_view secret) = 0;
  // Removes the item; nothing when there is none.
  virtual void remove(std::string_view item) = 0;
  // Starts reading `item` without waiting for the platform, unless this run knows it already, and
  // calls `done` on the main thread once read(item) answers without waiting: when the platform's
  // answer is in, or at once (before returning) when there is nothing to wait for. A store() or
  // remove() of the item made meanwhile stands; the answer that comes after it is dropped. Stores
  // that always answer at once keep this default.
  virtual void readAhead(std::string_view /*item*/, std::function<void()> done) {
    if (done) done();
  }
  // True from readAhead() (or a read() that started reading) until the item is known (its answer
  // is in, or it was stored or removed): read(item) gives none meanwhile.
  [[nodiscard]] virtual bool isReadingAhead(std::string_view /*item*/) const { return false; }
  // Why read(item) gives none in this run although the platform may hold the item, for the user:
  // the platform cannot be reached, did not answer in time, or the user cancelled its unlock. None
  // otherwise: also while the item is being read, and once this run stored or removed it.
  [[nodiscard]] virtual std::optional<std::string> readFailure(std::string_view /*item*/) const {
    return std::nullopt;
  }
  // Why secrets are kept in memory for this run only (a text for the user, the platform's own words
  // at its end), or none while the platform keeps them.
  [[nodiscard]] virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }

  // Called on the main thread when the store starts keeping secrets for this run only after it
  // had taken one to keep (the platform's refusal may come after the call that stored it). One
  // handler; none removes it.
  void setUnavailableHandler(std::function<void()> handler) { unavailableHandler_ = std::move(handler); }

 protected:
  void notifyUnavailable() const {
    if (unavailableHandler_) unavailableHandler_();
  }

 private:
  std::function<void()> unavailableHandler_;
};

}  // namespace kadenzo
