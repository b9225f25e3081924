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
class FakeSettingsBackend final : public SettingsBackend {
 public:
  [[nodiscard]] std::optional<SettingsValue> value(std::string_view key) const override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setValue(std::string_view key, SettingsValue value) override {
    writes.emplace_back(key);
    values.insert_or_assign(std::string(key), std::move(value));
  }
  void removeValue(std::string_view key) override {
    removals.emplace_back(key);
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
};

}  // namespace kadenzo::testing
