/*
 * Converts the tuning values to JSON text and back. Both directions spell out the same key names,
 * so a new field must be added to the writer and the reader alike, and to the finite check if it
 * is a double.
 */
#include "models/StabilizerConfig.h"

#include <cmath>

#include "models/detail/JsonRead.h"

namespace kadenzo {

using json_detail::Json;

std::optional<std::string> StabilizerConfig::toJsonText() const {
  // minSamplesForLock is absent because an int is always finite. The check comes before any JSON
  // is built, so no partial text results.
  for (const double value : {windowSeconds, dominanceRatio, minConfidence, switchHoldSeconds, switchConfidenceMargin,
                             startupSilenceSeconds, bandLowHz, bandHighHz}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return json_detail::dump(Json{{"windowSeconds", windowSeconds},
                                {"dominanceRatio", dominanceRatio},
                                {"minConfidence", minConfidence},
                                {"minSamplesForLock", minSamplesForLock},
                                {"switchHoldSeconds", switchHoldSeconds},
                                {"switchConfidenceMargin", switchConfidenceMargin},
                                {"startupSilenceSeconds", startupSilenceSeconds},
                                {"bandLowHz", bandLowHz},
                                {"bandHighHz", bandHighHz}});
}

std::optional<StabilizerConfig> StabilizerConfig::fromJsonText(std::string_view text) {
  const auto j = json_detail::parse(text);
  if (!j) return std::nullopt;
  StabilizerConfig c;
  json_detail::ObjectReader r(*j);
  r.required("windowSeconds", c.windowSeconds);
  r.required("dominanceRatio", c.dominanceRatio);
  r.required("minConfidence", c.minConfidence);
  r.required("minSamplesForLock", c.minSamplesForLock);
  r.required("switchHoldSeconds", c.switchHoldSeconds);
  r.required("switchConfidenceMargin", c.switchConfidenceMargin);
  r.required("startupSilenceSeconds", c.startupSilenceSeconds);
  r.required("bandLowHz", c.bandLowHz);
  r.required("bandHighHz", c.bandHighHz);
  // Success is asked once, after all reads. Since c starts with the default values, returning it
  // without this check could pass defaults off as stored settings.
  if (!r.ok()) return std::nullopt;
  return c;
}

}  // namespace kadenzo
