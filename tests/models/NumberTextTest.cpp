#include "models/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "support/ScopedGermanLocale.h"

namespace kadenzo {
namespace {

// Under a comma-decimal locale (as a desktop application sets it from a German user's
// environment) printf writes "0,85"; the number texts keep the decimal point and read it back.
TEST(NumberTextTest, NumbersAreWrittenAndReadTheSameInACommaDecimalLocale) {
  testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active());
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 0.85);
  ASSERT_STREQ(printed, "0,85") << "the locale is in effect";

  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int decimals;
    const char* fixed;
    const char* general;
  } cases[] = {
      {0.845, 2, "0.84", "0.845"},  // 0.845 is stored a little below it: rounded as printf does
      {0.855, 2, "0.85", "0.855"},
      {85.5, 0, "86", "85.5"},
      {-3.14159, 3, "-3.142", "-3.14159"},
      {1e20, 1, "100000000000000000000.0", "1e+20"},
      {1234567.0, 0, "1234567", "1.23457e+06"},
      {inf, 2, "inf", "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(text::fixedText(c.value, c.decimals), c.fixed);
    EXPECT_EQ(text::generalText(c.value), c.general);
  }

  const struct {
    const char* text;
    std::optional<std::int64_t> expected;
  } parses[] = {
      {"42", 42},
      {"+7", 7},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1,5", std::nullopt},
      {"+-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& p : parses) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(text::parseInteger(p.text), p.expected);
  }
}

}  // namespace
}  // namespace kadenzo
