/*
 * Checks the arithmetic that turns a pitch class into a MIDI value in two stages: macroRootIndex()
 * spreads the 12 pitch classes over the configured number of steps, and steppedValue() spreads
 * those steps over a value range. The tables cover rounding, clamping and the limits of int.
 */
#include "midi/KeyMIDIMapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace kadenzo {
namespace {

TEST(KeyMIDIMapperTest, TwelveStepsOverTheFullRangeGiveTheKnobPositions) {
  const MacroControlConfig config;  // 12 steps, 0...127
  // Index × 127 ÷ 11, rounded: index 1 gives 11.55 and so 12, index 3 gives 34.64 and so 35.
  const std::vector<int> expected = {0, 12, 23, 35, 46, 58, 69, 81, 92, 104, 115, 127};
  for (PitchClass pc : PitchClass::allCases) {
    SCOPED_TRACE(pc.ascii());
    const int index = KeyMIDIMapper::macroRootIndex(pc, config);
    EXPECT_EQ(index, pc.rawValue());
    EXPECT_EQ(KeyMIDIMapper::steppedValue(index, 12, 0, 127), expected[static_cast<std::size_t>(pc.rawValue())]);
  }
}

TEST(KeyMIDIMapperTest, StepIndexSpreadsPitchClassesOverOtherStepCounts) {
  struct Case {
    int steps;
    PitchClass pc;
    int index;
  };
  // Fewer than two steps leave index 0 alone. With INT_MAX steps the product (steps - 1) × 11 no
  // longer fits in an int.
  const std::vector<Case> cases = {
      {29, PitchClass::FSharp, 15},  // nearest(28 × 6 ÷ 11 = 15.27)
      {29, PitchClass::B, 28},
      {2, PitchClass::F, 0},        // 5 ÷ 11 rounds down
      {2, PitchClass::FSharp, 1},   // 6 ÷ 11 rounds up
      {1, PitchClass::B, 0},
      {0, PitchClass::A, 0},
      {-7, PitchClass::A, 0},
      {INT_MAX, PitchClass::C, 0},
      {INT_MAX, PitchClass::B, INT_MAX - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps, pitch class " + std::to_string(c.pc.rawValue()));
    MacroControlConfig config;
    config.rootSteps = c.steps;
    EXPECT_EQ(KeyMIDIMapper::macroRootIndex(c.pc, config), c.index);
  }
}

TEST(KeyMIDIMapperTest, SteppedValuesRoundHalvesUpAndStayInMidiRange) {
  struct Case {
    int index, steps, low, high, value;
  };
  // The value is low + (high - low) × index ÷ (steps - 1), rounded and then clamped to 0...127.
  // From INT_MIN to INT_MAX even high - low exceeds an int.
  const std::vector<Case> cases = {
      {2, 3, 0, 127, 127},
      {1, 3, 0, 127, 64},  // 63.5 goes up
      {0, 1, 200, 0, 127},  // fewer than two steps: low, clamped
      {5, 0, -9, 127, 0},
      {-4, 5, 10, 50, 10},  // index clamped to the first step
      {99, 5, 10, 50, 50},  // ... and to the last
      {1, 3, 127, 0, 64},   // a reversed range: 63.5 still goes up
      {1, 2, 0, 400, 127},
      {0, 2, -30, 10, 0},
      {3, INT_MAX, INT_MIN, INT_MAX, 0},
      {1, 2, INT_MIN, INT_MAX, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.index, c.steps, c.low, c.high}));
    EXPECT_EQ(KeyMIDIMapper::steppedValue(c.index, c.steps, c.low, c.high), c.value);
  }
}

}  // namespace
}  // namespace kadenzo
