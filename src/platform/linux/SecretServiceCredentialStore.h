#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/CredentialStore.h"

namespace kadenzo::platform {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet ...) through libsecret, in the
// default collection, one item per name (attribute "item").
//
// When the Secret Service does not answer (no session bus, no service, an error), the store logs
// one warning and from then on keeps secrets in memory for the rest of the run: nothing is written
// to disk in the clear, and a secret stored in an earlier run is not seen. Secrets never reach the log.
//
// Threads: main thread only. Calls wait for the service (which may ask the user to unlock it).
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  SecretServiceCredentialStore() = default;

  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  void store(std::string_view item, std::string_view secret) override;
  void remove(std::string_view item) override;

  // True once the service failed to answer and secrets live in memory only.
  [[nodiscard]] bool isInMemoryOnly() const { return inMemoryOnly_; }
  // Once secrets live in memory only: that the desktop's keyring did not answer, with the Secret
  // Service's own words.
  [[nodiscard]] std::optional<std::string> unavailableReason() const override;

 private:
  void fallBackToMemory(std::string_view operation, const std::string& reason);

  bool inMemoryOnly_ = false;
  std::string reason_;  // the service's words when it failed
  std::map<std::string, std::string, std::less<>> memory_;
};

}  // namespace kadenzo::platform
