/*
 * Formats states, sources and numbers for the other text helpers. Percentages pass through
 * wholeNumber, which truncates and limits its input, while fixed rounds to the requested decimals.
 */
#include "ui/texts/ViewTexts.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kadenzo::ui::texts {

std::string statusText(SyncStatus status) {
  switch (status) {
    case SyncStatus::detecting: return "检测中";
    case SyncStatus::synced: return "已同步";
    case SyncStatus::midiError: return "MIDI 异常";
    case SyncStatus::paused: return "已暂停";
  }
  return "检测中";
}

std::string sourceShortName(KeySource source) {
  switch (source) {
    case KeySource::manual: return "手动";
    case KeySource::cloud: return "云端";
    case KeySource::ai: return "AI";
  }
  return "AI";
}

std::string sourceRaw(const std::optional<KeySource>& source) {
  return source ? std::string(rawValue(*source)) : std::string();
}

long long wholeNumber(double value) {
  // NaN fails both range checks below, and converting it to an integer is undefined behaviour.
  if (std::isnan(value)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<int>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<int>::min());
  // Checking the limits first keeps infinities and huge values away from the cast.
  if (value >= kMax) return std::numeric_limits<int>::max();
  if (value <= kMin) return std::numeric_limits<int>::min();
  return static_cast<long long>(std::trunc(value));
}

std::string percentText(double percent) { return std::to_string(wholeNumber(percent)) + "%"; }

std::string fractionPercentText(double fraction) {
  // The product carries the binary error of the fraction (0.57 × 100 = 56.99999999999999): let a
  // shortfall far below one percent point not cost a whole percent.
  const double percent = fraction * 100.0;
  // The nudge follows the sign, because truncation goes toward zero: it moves a negative
  // percentage further down and a positive one further up.
  return percentText(percent + std::copysign(1e-9, percent));
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A number too long for the 64 characters, such as 1e70, ends up as a dash.
  if (result.ec != std::errc()) return "—";
  return std::string(buffer, result.ptr);
}

}  // namespace kadenzo::ui::texts
