/*
 * Checks that PCM blocks in several sample forms are mixed down to one float channel, and that
 * unreadable blocks are refused. Both tests run a table of buffers through the same static call,
 * which yields an optional pair of samples and sample rate. The float buffers only view vectors
 * declared at the top of each test, so those must outlive the tables.
 */
#include "detection/AudioBufferConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kadenzo {
namespace {

TEST(AudioBufferConverterTest, AveragesChannelsOfEachSampleForm) {
  // Stereo, three frames; left and right chosen so that each form gives a known mean.
  const std::vector<float> floatPlanar = {1, 1, 1, 0, 0, 0};          // left all 1, right all 0
  const std::vector<float> floatInterleaved = {1, 0, 1, 0, 1, 0};
  // Dividing by 32768 turns 16384 into 0.5 and the most negative value into exactly -1.
  const std::vector<std::int16_t> int16Mono = {16384, -32768, 0};
  const std::vector<std::int32_t> int32Mono = {1 << 30, 0, -(1 << 30)};

  struct Case {
    const char* name;
    PcmBuffer buffer;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"float, one channel after the other", {3, 2, 48000, false, floatPlanar, {}, {}}, {0.5f, 0.5f, 0.5f}},
      {"float, interleaved", {3, 2, 44100, true, floatInterleaved, {}, {}}, {0.5f, 0.5f, 0.5f}},
      {"16-bit scaled by 2^-15", {3, 1, 16000, true, {}, int16Mono, {}}, {0.5f, -1.0f, 0.0f}},
      {"32-bit scaled by 2^-31", {3, 1, 8000, true, {}, {}, int32Mono}, {0.5f, 0.0f, -0.5f}},
      {"float wins over 16-bit", {3, 1, 1000, true, std::span<const float>(floatPlanar).first(3), int16Mono, {}},
       {1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mono = AudioBufferConverter::monoFloat(c.buffer);
    ASSERT_TRUE(mono.has_value());
    // Exact comparison works because every expected value is a binary fraction that float holds
    // without rounding.
    EXPECT_EQ(mono->first, c.expected);
    EXPECT_EQ(mono->second, c.buffer.sampleRateHz);
  }
}

TEST(AudioBufferConverterTest, GivesNoneForBuffersItCannotRead) {
  const std::vector<float> samples = {0.25f, 0.25f, 0.25f, 0.25f};
  struct Case {
    const char* name;
    PcmBuffer buffer;
  };
  // The last case declares 3 x 2 = 6 samples but supplies only 4.
  const std::vector<Case> cases = {
      {"no frames", {0, 2, 48000, true, samples, {}, {}}},
      {"no sample form", {2, 2, 48000, true, {}, {}, {}}},
      {"fewer samples than frames x channels", {3, 2, 48000, true, samples, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AudioBufferConverter::monoFloat(c.buffer).has_value());
  }
}

}  // namespace
}  // namespace kadenzo
