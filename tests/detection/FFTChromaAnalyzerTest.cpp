#include "detection/FFTChromaAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/Signals.h"

namespace kadenzo {
namespace {

constexpr double kRate = 48000;
constexpr std::size_t kA = 9;
constexpr std::size_t kD = 2;

class FFTChromaAnalyzerTest : public ::testing::Test {
 protected:
  std::unique_ptr<FFTChromaAnalyzer> analyzer = FFTChromaAnalyzer::create();
};

TEST_F(FFTChromaAnalyzerTest, BandEdgesAreMadeSane) {
  struct Case {
    double low, high;
    FFTChromaAnalyzer::Band expected;
  };
  const Case cases[] = {
      {60, 500, {60, 500}},   // kept
      {600, 500, {490, 500}}, // low above high: 10 Hz below the high edge
      {10, 15, {20, 30}},     // never below 20 Hz, at least 10 Hz wide
      {495, 500, {490, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << " to " << c.high);
    EXPECT_EQ(FFTChromaAnalyzer::effectiveBand(c.low, c.high), c.expected);
  }
}

TEST_F(FFTChromaAnalyzerTest, SilenceGivesZeros) {
  ASSERT_TRUE(analyzer);
  const std::vector<float> zeros(4096, 0.0f);
  const auto chroma = analyzer->chroma(zeros, kRate, 60, 500);
  for (double c : chroma) EXPECT_EQ(c, 0.0);
  // Nothing can be read without a sample rate.
  const auto tone = testing::sine(440, kRate, 4096);
  for (double c : analyzer->chroma(tone, 0, 60, 500)) EXPECT_EQ(c, 0.0);
}

TEST_F(FFTChromaAnalyzerTest, ShortFramesArePaddedAndLongOnesCut) {
  ASSERT_TRUE(analyzer);
  const auto tone = testing::sine(261.63, kRate, 5000);
  std::vector<float> padded(tone.begin(), tone.begin() + 1000);
  const auto shortChroma = analyzer->chroma(std::span<const float>(tone).first(1000), kRate, 60, 500);
  padded.resize(4096, 0.0f);
  EXPECT_EQ(shortChroma, analyzer->chroma(padded, kRate, 60, 500));
  EXPECT_EQ(analyzer->chroma(tone, kRate, 60, 500),
            analyzer->chroma(std::span<const float>(tone).first(4096), kRate, 60, 500));
  EXPECT_NEAR(std::accumulate(shortChroma.begin(), shortChroma.end(), 0.0), 1.0, 1e-12);
}

// A 440 Hz tone: A4's fundamental, A3's second and A2's fourth harmonic all sit at exactly 440 Hz;
// D3's third harmonic is at 440.5 Hz. No other note has a harmonic between 430 and 460 Hz.
TEST_F(FFTChromaAnalyzerTest, HarmonicsOnABandEdgeCount) {
  ASSERT_TRUE(analyzer);
  const auto tone = testing::sine(440, kRate, 4096);

  const auto upperEdge = analyzer->chroma(tone, kRate, 430, 440);
  EXPECT_DOUBLE_EQ(upperEdge[kA], 1.0) << "440 Hz on the high edge is inside";
  for (double c : analyzer->chroma(tone, kRate, 430, 439.99)) EXPECT_EQ(c, 0.0) << "just below: nothing";

  const auto lowerEdge = analyzer->chroma(tone, kRate, 440, 460);
  EXPECT_GT(lowerEdge[kA], 0.0) << "440 Hz on the low edge is inside";
  EXPECT_GT(lowerEdge[kD], 0.0);
  const auto aboveEdge = analyzer->chroma(tone, kRate, 440.01, 460);
  EXPECT_EQ(aboveEdge[kA], 0.0);
  EXPECT_DOUBLE_EQ(aboveEdge[kD], 1.0) << "only D3's third harmonic (440.5 Hz) is left";
}

TEST_F(FFTChromaAnalyzerTest, PureToneLandsOnItsPitchClass) {
  // Below about 300 Hz neighbouring semitones share FFT bins (11.7 Hz wide at 48 kHz), so the
  // tones are taken where the bins tell them apart.
  ASSERT_TRUE(analyzer);
  for (int midi : {62, 67, 69, 71}) {  // D4, G4, A4, B4
    SCOPED_TRACE(midi);
    const auto chroma = analyzer->chroma(testing::sine(testing::midiFrequency(midi), kRate, 4096), kRate, 60, 500);
    const auto strongest = std::max_element(chroma.begin(), chroma.end()) - chroma.begin();
    EXPECT_EQ(strongest, midi % 12);
  }
}

}  // namespace
}  // namespace kadenzo
