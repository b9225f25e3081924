#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kadenzo {

// A stored setting keeps the type it was written with.
struct SettingsValue {
  // Raw bytes (the settings documents hold UTF-8 JSON text).
  struct Bytes {
    std::vector<std::uint8_t> data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  // A value of a type none of the others covers (written by something else, or by hand); kept as
  // its stored text and read by no setting.
  struct Other {
    std::string stored;
    friend bool operator==(const Other&, const Other&) = default;
  };

  std::variant<bool, std::int64_t, double, std::string, Bytes, Other> value;

  [[nodiscard]] static SettingsValue bytes(std::string_view text) {
    return {Bytes{std::vector<std::uint8_t>(text.begin(), text.end())}};
  }

  friend bool operator==(const SettingsValue&, const SettingsValue&) = default;
};

// The per-user settings store: typed values under dotted keys, kept across runs.
//
// Threads: main thread only. Failures: reads of a missing key give none; a write that cannot reach
// the disk keeps the value for this run; writeStatus() and flush() say why it was not stored.
class SettingsBackend {
 public:
  // How the writes made so far went. `pending`: a change is still being written. `error`: why the
  // newest finished write did not reach permanent storage (a user-readable text); none when it did.
  struct WriteStatus {
    bool pending = false;
    std::optional<std::string> error;
  };

  virtual ~SettingsBackend() = default;

  [[nodiscard]] virtual std::optional<SettingsValue> value(std::string_view key) const = 0;
  virtual void setValue(std::string_view key, SettingsValue value) = 0;
  virtual void removeValue(std::string_view key) = 0;
  // Returns once every change made so far has been written (backends that write in the background;
  // others return at once), with why it did not reach permanent storage, or none when it did.
  virtual std::optional<std::string> flush() { return writeStatus().error; }
  // Without waiting.
  [[nodiscard]] virtual WriteStatus writeStatus() const { return {}; }
  // What went wrong with the stored settings when they were read at start (a user-readable text
  // that says what became of them), or none.
  [[nodiscard]] virtual std::optional<std::string> loadProblem() const { return std::nullopt; }
};

}  // namespace kadenzo
