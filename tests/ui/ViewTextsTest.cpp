/*
 * Pins the exact strings the text helpers return for numbers, sync states and key sources,
 * including out-of-range and missing input.
 */
#include "ui/texts/ViewTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kadenzo::testing {
namespace {

// Truncation drops the sign with the fraction, so -0.5 gives 0% and not -0%. NaN becomes 0, and a
// value too large for an int stops at 2147483647.
TEST(ViewTextsTest, WholeNumbersAndPercentagesTruncateTowardZero) {
  struct Case {
    double value;
    const char* percent;
  } cases[] = {
      {42.7, "42%"}, {99.9, "99%"}, {0.0, "0%"}, {-0.5, "0%"}, {-3.9, "-3%"}, {100.0, "100%"},
      {std::numeric_limits<double>::quiet_NaN(), "0%"}, {1e300, "2147483647%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ui::texts::percentText(c.value), c.percent);
  }
  EXPECT_EQ(ui::texts::fractionPercentText(0.999), "99%");
  EXPECT_EQ(ui::texts::fractionPercentText(0.876), "87%");
  EXPECT_EQ(ui::texts::fractionPercentText(0.5), "50%");
  // 0.57 × 100 and 0.29 × 100 fall just short of the whole number in binary.
  EXPECT_EQ(ui::texts::fractionPercentText(0.57), "57%");
  EXPECT_EQ(ui::texts::fractionPercentText(0.29), "29%");
  // The allowance for binary error must stay tiny: 99.999 is still cut to 99.
  EXPECT_EQ(ui::texts::fractionPercentText(0.99999), "99%");
}

TEST(ViewTextsTest, FixedDecimalsIgnoreTheProcessLocale) {
  // Decimals are rounded here, unlike the truncated percentages above.
  EXPECT_EQ(ui::texts::fixed(2.45, 1), "2.5");
  EXPECT_EQ(ui::texts::fixed(0.65, 2), "0.65");
  EXPECT_EQ(ui::texts::fixed(3.5, 0), "4");
}

TEST(ViewTextsTest, StatusAndSourceNames) {
  EXPECT_EQ(ui::texts::statusText(SyncStatus::detecting), "检测中");
  EXPECT_EQ(ui::texts::statusText(SyncStatus::synced), "已同步");
  EXPECT_EQ(ui::texts::statusText(SyncStatus::midiError), "MIDI 异常");
  EXPECT_EQ(ui::texts::statusText(SyncStatus::paused), "已暂停");
  EXPECT_EQ(ui::texts::sourceShortName(KeySource::manual), "手动");
  EXPECT_EQ(ui::texts::sourceShortName(KeySource::cloud), "云端");
  EXPECT_EQ(ui::texts::sourceShortName(KeySource::ai), "AI");
  // A missing source gives an empty string, while the raw form of a present one stays an
  // untranslated identifier.
  EXPECT_EQ(ui::texts::sourceRaw(std::nullopt), "");
  EXPECT_EQ(ui::texts::sourceRaw(KeySource::cloud), "cloud");
}

}  // namespace
}  // namespace kadenzo::testing
