#pragma once

// Strict readers for the stored JSON documents. Internal to models/.
//
// A field is read into its destination only when the value has the right type; a required field
// that is missing or null, or any value of the wrong type, marks the document unreadable.
// Optional fields that are missing or null keep the destination's default.

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kadenzo::json_detail {

using Json = nlohmann::json;

// Parses JSON text without exceptions; none when it is not JSON.
inline std::optional<Json> parse(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Integers: JSON integers, or numbers without a fractional part, within the range of int.
inline bool readValue(const Json& v, int& out) {
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return false;
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(d);
    return true;
  }
  return false;
}

inline bool readValue(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

inline bool readValue(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

inline bool readValue(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

inline bool readValue(const Json& v, std::map<std::string, int>& out) {
  if (!v.is_object()) return false;
  std::map<std::string, int> result;
  for (const auto& [key, value] : v.items()) {
    int n = 0;
    if (!readValue(value, n)) return false;
    result[key] = n;
  }
  out = std::move(result);
  return true;
}

class ObjectReader {
 public:
  explicit ObjectReader(const Json& object) : object_(object), ok_(object.is_object()) {}

  template <class T>
  void required(const char* key, T& out) {
    read(key, out, /*isRequired=*/true);
  }
  template <class T>
  void optional(const char* key, T& out) {
    read(key, out, /*isRequired=*/false);
  }
  // The nested object under `key`, or none when missing or null (an error when required).
  const Json* nested(const char* key, bool isRequired) {
    if (!ok_) return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      if (isRequired) ok_ = false;
      return nullptr;
    }
    if (!it->is_object()) {
      ok_ = false;
      return nullptr;
    }
    return &*it;
  }
  void fail() { ok_ = false; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  template <class T>
  void read(const char* key, T& out, bool isRequired) {
    if (!ok_) return;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      if (isRequired) ok_ = false;
      return;
    }
    if (!readValue(*it, out)) ok_ = false;
  }

  const Json& object_;
  bool ok_;
};

// Sorted keys come from nlohmann's ordered std::map; two-space indentation.
inline std::string dump(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace kadenzo::json_detail
