#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// The built-in cloud connection texts. The deployment supplies them at build time; an empty
// value means the build has none.
struct FeishuBuiltinTexts {
  std::string appID;
  std::string appSecret;
  std::string link;
  std::string tableID;

  [[nodiscard]] static const FeishuBuiltinTexts& deployment();
};

// The connection to the cloud key table. `appSecret` is a secret: never log or show it.
struct FeishuConfig {
  std::string appID = FeishuBuiltinTexts::deployment().appID;
  std::string appSecret = FeishuBuiltinTexts::deployment().appSecret;
  std::string link = FeishuBuiltinTexts::deployment().link;
  std::string tableID = FeishuBuiltinTexts::deployment().tableID;
  bool autoSyncOnLaunch = true;

  // The effective configuration: texts that are blank (after trimming whitespace and line breaks)
  // take the built-in value; others stay exactly as they are.
  [[nodiscard]] FeishuConfig normalized() const { return normalized(FeishuBuiltinTexts::deployment()); }
  [[nodiscard]] FeishuConfig normalized(const FeishuBuiltinTexts& builtin) const;
  // The overrides only: texts equal to the built-in value (after trimming) become empty.
  [[nodiscard]] FeishuConfig strippingBuiltin() const { return strippingBuiltin(FeishuBuiltinTexts::deployment()); }
  [[nodiscard]] FeishuConfig strippingBuiltin(const FeishuBuiltinTexts& builtin) const;

  // Stored form: JSON with all five keys. Reading needs all five with the right types.
  [[nodiscard]] std::string toJsonText() const;
  [[nodiscard]] static std::optional<FeishuConfig> fromJsonText(std::string_view text);

  friend bool operator==(const FeishuConfig&, const FeishuConfig&) = default;
};

}  // namespace kadenzo
