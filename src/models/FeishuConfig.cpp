/*
 * Fills blank connection texts from the built-in ones, clears texts that merely repeat them, and
 * converts the configuration to and from JSON. normalized() and strippingBuiltin() each change a
 * copy and visit the same four texts through forEachText, so autoSyncOnLaunch passes through both
 * untouched. Reading is all or nothing.
 */
#include "models/FeishuConfig.h"

#include "DeploymentConfig.h"
#include "models/UnicodeText.h"
#include "models/detail/JsonRead.h"

namespace kadenzo {

using json_detail::Json;

const FeishuBuiltinTexts& FeishuBuiltinTexts::deployment() {
  // Initialisers follow the field order; every field is a string, so a swap would still compile.
  static const FeishuBuiltinTexts texts{KADENZO_DEPLOYMENT_FEISHU_APP_ID, KADENZO_DEPLOYMENT_FEISHU_APP_SECRET,
                                        KADENZO_DEPLOYMENT_FEISHU_LINK, KADENZO_DEPLOYMENT_FEISHU_TABLE_ID};
  return texts;
}

namespace {

bool isBlank(const std::string& s) { return text::trimWhitespaceAndNewlines(s).empty(); }

// A new text field must be added here, or both callers skip it.
template <class F>
void forEachText(FeishuConfig& c, const FeishuBuiltinTexts& b, F f) {
  f(c.appID, b.appID);
  f(c.appSecret, b.appSecret);
  f(c.link, b.link);
  f(c.tableID, b.tableID);
}

}  // namespace

FeishuConfig FeishuConfig::normalized(const FeishuBuiltinTexts& builtin) const {
  FeishuConfig c = *this;
  forEachText(c, builtin, [](std::string& value, const std::string& fallback) {
    if (isBlank(value)) value = fallback;
  });
  return c;
}

FeishuConfig FeishuConfig::strippingBuiltin(const FeishuBuiltinTexts& builtin) const {
  FeishuConfig c = *this;
  forEachText(c, builtin, [](std::string& value, const std::string& fallback) {
    // A cleared text is blank, so normalized() with the same built-ins fills it in again.
    if (text::trimWhitespaceAndNewlines(value) == text::toNfc(fallback)) value.clear();
  });
  return c;
}

std::string FeishuConfig::toJsonText() const {
  return json_detail::dump(Json{{"appID", appID},
                                {"appSecret", appSecret},
                                {"link", link},
                                {"tableID", tableID},
                                {"autoSyncOnLaunch", autoSyncOnLaunch}});
}

std::optional<FeishuConfig> FeishuConfig::fromJsonText(std::string_view text) {
  const auto j = json_detail::parse(text);
  if (!j) return std::nullopt;
  // Starts with the deployment's texts, but they never reach the caller: each is replaced or the
  // read fails.
  FeishuConfig c;
  json_detail::ObjectReader r(*j);
  r.required("appID", c.appID);
  r.required("appSecret", c.appSecret);
  r.required("link", c.link);
  r.required("tableID", c.tableID);
  r.required("autoSyncOnLaunch", c.autoSyncOnLaunch);
  if (!r.ok()) return std::nullopt;
  return c;
}

}  // namespace kadenzo
