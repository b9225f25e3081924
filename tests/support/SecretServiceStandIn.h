#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace kadenzo::testing {

// A Secret Service of the test's own on a (private) D-Bus bus: one collection, kept in memory,
// that counts what its clients did to it. It speaks the part of the protocol that the desktop's
// client library uses to store, read and clear a password: plain sessions, SearchItems, Unlock
// with its prompt, GetSecrets, CreateItem (replacing an item with the same attributes) and
// Item.Delete.
//
// lock() locks the collection, as a keyring is locked after a log-in without its password: a
// search then reports the items as locked, reading or changing them is refused as locked, and
// Unlock answers with a prompt. The prompt completes `promptDelay` after the client shows it, or
// when answerPrompts() says so (the user typing the password), and unlocks the collection, or,
// after cancelPrompts(), as dismissed (the user pressing Cancel) with the collection still locked;
// a client that dismisses it first gets it completed as dismissed.
//
// A keyring daemon may also go while it asks: stopAnswering() leaves every call unanswered from
// then on with the service's name still on the bus (a daemon stopped by SIGSTOP, or hung), and
// leaveBus() closes its connection, so that its name leaves the bus (a daemon killed).
//
// Serves on its own thread until it is destroyed. The counters and item look-ups may be read from
// any thread.
class SecretServiceStandIn {
 public:
  // None when it cannot connect or take the name org.freedesktop.secrets (`error` says why).
  static std::unique_ptr<SecretServiceStandIn> start(const std::string& busAddress,
                                                     std::chrono::milliseconds promptDelay,
                                                     std::string* error = nullptr);
  ~SecretServiceStandIn();
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  // Locks the collection; the next Unlock asks through a prompt.
  void lock();
  // The prompts shown from now on are cancelled by the user when they are due.
  void cancelPrompts() { cancelPrompts_.store(true); }
  // The prompts open now are due at once, whatever their delay.
  void answerPrompts() { answerPrompts_.store(true); }
  // Answers nothing more, and completes no prompt; the name stays on the bus.
  void stopAnswering() { frozen_.store(true); }
  // Closes the connection to the bus: the name leaves it, and nothing more is answered.
  void leaveBus();

  // The secret of the item whose attribute `name` is `value`, when there is one.
  [[nodiscard]] std::optional<std::string> secretWhere(const std::string& name, const std::string& value) const;
  // Items created or replaced, and items deleted, since the start.
  [[nodiscard]] int stores() const { return stores_.load(); }
  [[nodiscard]] int deletions() const { return deletions_.load(); }
  // Prompts the clients showed, those not completed yet, and those the clients dismissed.
  [[nodiscard]] int promptsShown() const { return promptsShown_.load(); }
  [[nodiscard]] int promptsOpen() const { return promptsOpen_.load(); }
  [[nodiscard]] int promptsDismissed() const { return promptsDismissed_.load(); }

 private:
  struct Item {
    std::map<std::string, std::string> attributes;
    std::string secret;
  };
  struct Prompt {
    std::vector<std::string> objects;
    std::optional<std::chrono::steady_clock::time_point> due;  // set once shown
  };

  SecretServiceStandIn() = default;
  void serve();
  int handle(sd_bus_message* m);
  int createItem(sd_bus_message* m);
  int searchItems(sd_bus_message* m);
  int unlock(sd_bus_message* m);
  int getSecrets(sd_bus_message* m);
  void completeDuePrompts();
  void complete(const std::string& path, const Prompt& prompt, bool dismissed);

  std::chrono::milliseconds promptDelay_{0};
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cancelPrompts_{false};
  std::atomic<bool> answerPrompts_{false};
  std::atomic<bool> frozen_{false};
  std::atomic<int> stores_{0};
  std::atomic<int> deletions_{0};
  std::atomic<int> promptsShown_{0};
  std::atomic<int> promptsOpen_{0};
  std::atomic<int> promptsDismissed_{0};

  // Guarded by mutex_: the collection. stopped_ wakes a service that answers nothing more.
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, Item> items_;  // by object path
  bool locked_ = false;
  int nextItem_ = 1;

  // Serving thread only.
  std::map<std::string, Prompt> prompts_;  // by object path
  int nextPrompt_ = 1;

  std::thread thread_;

  friend struct SecretServiceStandInHandler;
};

}  // namespace kadenzo::testing
