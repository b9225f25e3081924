#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/SettingsBackend.h"

namespace kadenzo::testing {

// In-memory settings backend: values keep their types; records every key written or removed.
// While `writeError` is set, every change counts as not stored, for that reason (the value is kept
// all the same, as the real backend keeps it for the run).
class FakeSettingsBackend final : public SettingsBackend {
 public:
  [[nodiscard]] WriteStatus writeStatus() const override { return {false, lastWriteError_}; }
  [[nodiscard]] std::optional<std::string> loadProblem() const override { return loadProblemText; }

  [[nodiscard]] std::optional<SettingsValue> value(std::string_view key) const override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setValue(std::string_view key, SettingsValue value) override {
    writes.emplace_back(key);
    lastWriteError_ = writeError;
    values.insert_or_assign(std::string(key), std::move(value));
  }
  void removeValue(std::string_view key) override {
    removals.emplace_back(key);
    lastWriteError_ = writeError;
    const auto it = values.find(key);
    if (it != values.end()) values.erase(it);
  }

  // The bytes under `key` as text, when bytes are stored there.
  [[nodiscard]] std::optional<std::string> text(std::string_view key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (const auto* bytes = std::get_if<SettingsValue::Bytes>(&v->value)) {
      return std::string(bytes->data.begin(), bytes->data.end());
    }
    return std::nullopt;
  }

  std::map<std::string, SettingsValue, std::less<>> values;
  std::vector<std::string> writes;
  std::vector<std::string> removals;
  std::optional<std::string> writeError;
  std::optional<std::string> loadProblemText;

 private:
  std::optional<std::string> lastWriteError_;
};

}  // namespace kadenzo::testing
