#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/CredentialStore.h"

namespace kadenzo::testing {

// In-memory credential store; records the operations in order ("read item", "store item",
// "remove item"; never the secrets). With holdReadsAhead set, readAhead() waits for
// answerReadsAhead(), as a keyring does while it asks the user to unlock it, or for
// failReadsAhead(), as when it does not answer in time or the user cancels the unlock.
class FakeCredentialStore final : public CredentialStore {
 public:
  [[nodiscard]] std::optional<std::string> read(std::string_view item) override {
    calls.push_back("read " + std::string(item));
    if (failures.contains(item)) return std::nullopt;
    const auto it = items.find(item);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view item, std::string_view secret) override {
    calls.push_back("store " + std::string(item));
    items.insert_or_assign(std::string(item), std::string(secret));
    answered(item);
  }
  void remove(std::string_view item) override {
    calls.push_back("remove " + std::string(item));
    const auto it = items.find(item);
    if (it != items.end()) items.erase(it);
    answered(item);
  }
  void readAhead(std::string_view item, std::function<void()> done) override {
    if (!holdReadsAhead) {
      if (done) done();
      return;
    }
    readingAhead.emplace(item);
    if (done) waitingForAnswers.push_back(std::move(done));
  }
  [[nodiscard]] bool isReadingAhead(std::string_view item) const override { return readingAhead.contains(item); }
  // The held reads answer (with the items as they are now); who waited is told.
  void answerReadsAhead() {
    readingAhead.clear();
    for (auto& done : std::exchange(waitingForAnswers, {})) done();
  }
  // The held reads end without an answer, for the user's reason `why`; who waited is told.
  void failReadsAhead(const std::string& why) {
    for (const auto& item : readingAhead) failures.insert_or_assign(item, why);
    answerReadsAhead();
  }
  [[nodiscard]] std::optional<std::string> readFailure(std::string_view item) const override {
    if (const auto it = failures.find(item); it != failures.end()) return it->second;
    // Without its service the store sees only what this run stored.
    if (unavailable && !items.contains(item)) return unavailable;
    return std::nullopt;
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
  bool holdReadsAhead = false;
  std::set<std::string, std::less<>> readingAhead;
  std::vector<std::function<void()>> waitingForAnswers;
  // Items whose read failed, with the reason.
  std::map<std::string, std::string, std::less<>> failures;

 private:
  // A store or removal makes the item known: a read still held or failed no longer counts.
  void answered(std::string_view item) {
    if (const auto it = readingAhead.find(item); it != readingAhead.end()) readingAhead.erase(it);
    if (const auto it = failures.find(item); it != failures.end()) failures.erase(it);
  }
};

}  // namespace kadenzo::testing
