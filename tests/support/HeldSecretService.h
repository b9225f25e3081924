#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

struct sd_bus;

namespace kadenzo::testing {

// A Secret Service on a (private) D-Bus bus that keeps every change waiting, the way a keyring
// does while it shows the user a prompt: it opens plain sessions and finds no items at once, and
// holds every other call (reading the default collection, creating an item ...) for `hold`, then
// answers it with an error. It serves on its own thread until it is destroyed.
class HeldSecretService {
 public:
  // None when it cannot connect or take the name org.freedesktop.secrets (`error` says why).
  static std::unique_ptr<HeldSecretService> start(const std::string& busAddress, std::chrono::milliseconds hold,
                                                  std::string* error = nullptr);
  ~HeldSecretService();
  HeldSecretService(const HeldSecretService&) = delete;
  HeldSecretService& operator=(const HeldSecretService&) = delete;

  // Calls held so far (answered since or not), and those held now.
  [[nodiscard]] int heldCalls() const { return held_.load(); }
  [[nodiscard]] int holdingNow() const { return holding_.load(); }

 private:
  HeldSecretService() = default;
  void serve();

  std::chrono::milliseconds hold_{0};
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<int> held_{0};
  std::atomic<int> holding_{0};
  std::thread thread_;

  friend struct HeldSecretServiceHandler;
};

}  // namespace kadenzo::testing
