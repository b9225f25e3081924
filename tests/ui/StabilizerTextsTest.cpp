/*
 * Checks the tuning panel's value rules and texts without a view. One part moves inputs into each
 * field's range and onto its step, for single values and for a whole configuration. The others
 * turn numbers into the texts of the slider rows and the live card, where some texts cut the
 * fraction and others round it.
 */
#include "ui/texts/StabilizerTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace kadenzo::testing {
namespace {

using ui::stabilizer::Field;

TEST(StabilizerTextsTest, ValuesAreMovedIntoTheRangeAndOntoTheStep) {
  struct Case {
    Field field;
    double input;
    // A value is limited to the range and moved to the nearest step: 3.7 seconds of hold becomes
    // 3.5, and 0.97 dominance stops at 0.95. Halves go up, so a window of 10.5 becomes 11. NaN
    // ends at the minimum and infinity at the maximum.
    double expected;
  } cases[] = {
      {Field::windowSeconds, 3, 4},          {Field::windowSeconds, 31, 30},
      {Field::windowSeconds, 10.4, 10},      {Field::windowSeconds, 10.5, 11},
      {Field::dominanceRatio, 0.97, 0.95},   {Field::dominanceRatio, 0.62, 0.6},
      {Field::dominanceRatio, 0.1, 0.3},     {Field::minConfidence, 0.68, 0.7},
      {Field::minSamplesForLock, 2, 3},      {Field::minSamplesForLock, 6.6, 7},
      {Field::minSamplesForLock, 99, 30},    {Field::switchHoldSeconds, 3.7, 3.5},
      {Field::switchHoldSeconds, 0.2, 1},    {Field::switchHoldSeconds, 10.4, 10},
      {Field::switchConfidenceMargin, 0.505, 0.5}, {Field::switchConfidenceMargin, 0.153, 0.15},
      {Field::startupSilenceSeconds, -1, 0}, {Field::bandLowHz, 62, 60},
      {Field::bandLowHz, 63, 65},            {Field::bandLowHz, 201, 200},
      {Field::bandHighHz, 199, 200},         {Field::bandHighHz, 1999, 2000},
      {Field::bandHighHz, 404, 400},
      {Field::windowSeconds, std::numeric_limits<double>::quiet_NaN(), 4},
      {Field::bandHighHz, std::numeric_limits<double>::infinity(), 2000},
  };
  for (const auto& c : cases) {
    const auto& spec = ui::stabilizer::spec(c.field);
    SCOPED_TRACE(std::string(spec.name) + " " + std::to_string(c.input));
    // Exactly the decimal value: the arithmetic's rounding noise is gone.
    EXPECT_EQ(ui::stabilizer::snapped(c.input, spec), c.expected);
  }
  // The defaults lie on their steps and stay exactly as they are.
  EXPECT_EQ(ui::stabilizer::snapped(StabilizerConfig{}), StabilizerConfig{});
  // Every field is out of range here, some above and some below, so each must land on its own
  // limit: 99 becomes 30, -1 becomes 0.3, and so on.
  StabilizerConfig wild{99, -1, 2, 1, 0, 1, 40, 10, 5000};
  EXPECT_EQ(ui::stabilizer::snapped(wild), (StabilizerConfig{30, 0.3, 0.95, 3, 1, 0.5, 15, 30, 2000}));
}

TEST(StabilizerTextsTest, ValueTextsFollowTheUnitAndStepRule) {
  // Fields not set here keep their defaults, which the expected texts rely on, such as 10s for the
  // window and 60 to 500 Hz for the band.
  StabilizerConfig c;
  c.switchHoldSeconds = 3.5;
  c.dominanceRatio = 0.65;
  c.switchConfidenceMargin = 0.07;
  struct Case {
    Field field;
    const char* text;
  } cases[] = {
      {Field::windowSeconds, "10s"},        {Field::dominanceRatio, "0.65"},
      {Field::minConfidence, "0.70"},       {Field::minSamplesForLock, "6"},
      {Field::switchHoldSeconds, "3s"},     {Field::switchConfidenceMargin, "0.07"},
      {Field::startupSilenceSeconds, "6s"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(ui::stabilizer::spec(k.field).name));
    EXPECT_EQ(ui::stabilizer::sliderValueText(c, k.field), k.text);
  }
  // The same number under two steps: a step of 0.25 keeps two decimals, while a step of 1 cuts
  // 2.75 to 2.
  EXPECT_EQ(ui::stabilizer::sliderValueText(2.75, 0.25, ""), "2.75");
  EXPECT_EQ(ui::stabilizer::sliderValueText(2.75, 1, ""), "2");
  EXPECT_EQ(ui::stabilizer::bandLabel(c, Field::bandLowHz), "下限 60 Hz");
  EXPECT_EQ(ui::stabilizer::bandLabel(c, Field::bandHighHz), "上限 500 Hz");
}

TEST(StabilizerTextsTest, LiveCardTexts) {
  EXPECT_EQ(ui::stabilizer::keyText(std::nullopt), "—");
  EXPECT_EQ(ui::stabilizer::keyText(KeySignature{PitchClass::FSharp, KeyMode::minor}), "F♯ Minor");
  EXPECT_EQ(ui::stabilizer::ratioText(0.6), "60%");
  // 12.6 rounds up to 13, unlike the opacity text of the settings page, which cuts.
  EXPECT_EQ(ui::stabilizer::ratioText(0.126), "13%");
  EXPECT_EQ(ui::stabilizer::confidenceText(0.8125), "0.81");
  // 4.25 is exact in binary, so this is a true tie and goes to the even digit, 4.2.
  EXPECT_EQ(ui::stabilizer::secondsText(4.25), "4.2s");
  // The hold time of the line is "%.0f" (3.5 rounds to the even 4), while its row shows 3s.
  EXPECT_EQ(ui::stabilizer::hysteresisLine({PitchClass::C, KeyMode::major}, 1.26, 3.5), "迟滞计时：C Major 已保持 1.3s / 4s");
}

}  // namespace
}  // namespace kadenzo::testing
