#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusConnection;

namespace kadenzo::testing {

class ServiceProcess;

// The accessibility bus of a private session bus, as a screen reader finds it: at-spi-bus-launcher
// started on that session bus (it starts the accessibility bus and the registry, in its process
// group, all stopped by its pid when the object goes), with accessibility turned on
// (org.a11y.Status IsEnabled), so that applications started afterwards expose their views over
// AT-SPI. The tree is read as a screen reader reads it, over D-Bus.
//
// Threads: the test's thread.
class AccessibilityBus {
 public:
  // One accessible object: where it lives, its role (AT-SPI's role name: "push button", "label" …),
  // its name, its states (AT-SPI state numbers) and its place in the walk.
  struct Node {
    QString service;
    QString path;
    QString role;
    QString name;
    std::vector<std::uint32_t> states;
    int depth = 0;
    // The names and roles from the application down to this node, for whoever reads a failure.
    std::string trail;

    static constexpr std::uint32_t kFocusable = 11;
    static constexpr std::uint32_t kShowing = 25;
    static constexpr std::uint32_t kVisible = 30;
    [[nodiscard]] bool has(std::uint32_t state) const;
  };

  // None when the launcher cannot start or the bus does not answer in time (`error` says why).
  static std::unique_ptr<AccessibilityBus> start(const std::string& sessionBusAddress,
                                                 const std::filesystem::path& folder, std::string* error = nullptr);
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Every object of the application registered under `appName`, depth first, below objects that are
  // showing (a hidden subtree is not walked); empty when no such application is registered.
  std::vector<Node> showingTree(const QString& appName);
  // Carries out the object's action named `action` ("press", "toggle" …); false when it has none
  // such or it fails.
  bool doAction(const Node& node, const QString& action);

 private:
  AccessibilityBus() = default;
  QDBusConnection bus() const;

  std::unique_ptr<ServiceProcess> launcher_;
  QString connectionName_;
};

}  // namespace kadenzo::testing
