#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/CredentialStore.h"

namespace kadenzo::testing {

// In-memory credential store; records the operations in order ("read item", "store item",
// "remove item"; never the secrets).
class FakeCredentialStore final : public CredentialStore {
 public:
  [[nodiscard]] std::optional<std::string> read(std::string_view item) override {
    calls.push_back("read " + std::string(item));
    const auto it = items.find(item);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view item, std::string_view secret) override {
    calls.push_back("store " + std::string(item));
    items.insert_or_assign(std::string(item), std::string(secret));
  }
  void remove(std::string_view item) override {
    calls.push_back("remove " + std::string(item));
    const auto it = items.find(item);
    if (it != items.end()) items.erase(it);
  }

  [[nodiscard]] std::optional<std::string> unavailableReason() const override { return unavailable; }
  // The platform's service gives up now, as a refused write reported after the store returned.
  void becomeUnavailable(std::string reason) {
    unavailable = std::move(reason);
    notifyUnavailable();
  }

  std::map<std::string, std::string, std::less<>> items;
  // When set, the store acts as one whose platform service is gone: it keeps secrets for this run.
  std::optional<std::string> unavailable;
  std::vector<std::string> calls;
};

}  // namespace kadenzo::testing
