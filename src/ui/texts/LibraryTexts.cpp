/*
 * Formats sync states, counts and cloud rows for display. Most functions choose between fixed
 * words; the real work is in oneLine(), which folds line breaks, and cloudTime(), which parses a
 * number strictly before turning it into local time. Input that cannot be shown as a time gives
 * the dash kNoTime rather than an error.
 */
#include "ui/texts/LibraryTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

#include "models/UnicodeText.h"

namespace kadenzo::ui::texts {

namespace {

constexpr std::string_view kNoTime = "—";

// The whole text as a finite decimal number; a leading '+' is allowed, blanks are not.
std::optional<double> decimalNumber(std::string_view text) {
  // from_chars refuses a leading plus, so one is removed here. The look at the next character
  // keeps "+-5" and "++5" invalid, and a lone "+" stays and fails to parse.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end check rejects trailing text such as "12abc"; the finite check rejects "inf" and "nan",
  // which from_chars accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Both conditions matter: a state that has no error but has never synced is not connected.
bool isConnected(const SyncState& state) { return !state.lastError.has_value() && state.lastSyncAt.has_value(); }

std::string connectionText(bool connected) { return connected ? "已连接" : "未同步"; }

std::string lastSyncLabel(const SyncState& state) { return state.lastError ? "上次尝试" : "上次同步"; }

std::string testButtonText(bool testing, bool waitingForKeyring) {
  if (!testing) return "测试连接";
  return waitingForKeyring ? "等待钥匙环…" : "测试中…";
}

std::string cachedCountText(std::int64_t count, bool libraryOpens) {
  return libraryOpens ? "缓存 " + std::to_string(count) + " 条" : "本地曲库无法打开";
}

std::string totalText(std::int64_t count) { return "共 " + std::to_string(count) + " 条"; }

std::string hitsText(std::int64_t hits) { return "×" + std::to_string(hits); }

std::string oneLine(std::string_view text) {
  // Whitespace of the wider class that is not in the narrower one is taken as a line break.
  const auto isBreak = [](char32_t c) { return text::isWhitespaceOrNewline(c) && !text::isWhitespace(c); };
  const std::u32string scalars = text::scalars(text);
  if (std::none_of(scalars.begin(), scalars.end(), isBreak)) return std::string(text);
  std::u32string out;
  for (std::size_t i = 0; i < scalars.size();) {
    if (!text::isWhitespaceOrNewline(scalars[i])) {
      out += scalars[i++];
      continue;
    }
    std::size_t end = i;
    bool breaks = false;
    // Measures the whole run before deciding, so "a \n b" becomes "a b", while the two blanks in
    // "a  b\nc" are kept as they are.
    for (; end < scalars.size() && text::isWhitespaceOrNewline(scalars[end]); ++end) breaks = breaks || isBreak(scalars[end]);
    if (breaks) {
      out += U' ';
    } else {
      out.append(scalars, i, end - i);
    }
    i = end;
  }
  return text::fromScalars(out);
}

std::string recordTitle(std::string_view title, std::string_view songKey) {
  return std::string(title.empty() ? songKey : title);
}

std::string cloudTime(std::string_view updatedAt) {
  const std::optional<double> number = decimalNumber(updatedAt);
  if (!number || *number <= 0) return std::string(kNoTime);
  // 1700000000000 is above the limit and becomes 1700000000 seconds; exactly 1e12 is still read as
  // seconds.
  const double seconds = *number > 1e12 ? *number / 1000.0 : *number;
  // Beyond what the C library can turn into a calendar date.
  if (seconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) return std::string(kNoTime);
  // The range check above must come first, because converting a double that does not fit the
  // integer type is undefined.
  const auto whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm local{};
  // The reentrant call fills a local struct instead of the C library's shared one. It returns null
  // when the year does not fit.
  if (localtime_r(&whole, &local) == nullptr) return std::string(kNoTime);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%m-%d %H:%M", &local);
  if (length == 0) return std::string(kNoTime);
  return std::string(buffer, length);
}

}  // namespace kadenzo::ui::texts
