#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kadenzo {

// A block of PCM audio as a capture service hands it over: a frame count, a channel count, a sample
// rate, and the samples in one or more of three forms (float, 16-bit or 32-bit signed integer).
// Each form holds frameLength x channelCount samples, either interleaved (frame by frame) or one
// channel after the other. The buffer only views the samples; it owns nothing.
struct PcmBuffer {
  std::size_t frameLength = 0;
  std::uint32_t channelCount = 0;
  double sampleRateHz = 0;
  bool interleaved = true;
  std::span<const float> floatSamples;       // empty: the buffer does not offer this form
  std::span<const std::int16_t> int16Samples;
  std::span<const std::int32_t> int32Samples;
};

// Conversion of captured PCM buffers to the mono float samples that key detection works on.
class AudioBufferConverter {
 public:
  AudioBufferConverter() = delete;

  // The average of all channels, in the first form the buffer offers (float, then 16-bit, then
  // 32-bit integers scaled by 2^-15 and 2^-31), with the buffer's sample rate. None for a buffer
  // of 0 frames, one that offers no form, or one whose samples are fewer than its frame and
  // channel counts promise. A buffer with no channels gives frameLength zeros.
  [[nodiscard]] static std::optional<std::pair<std::vector<float>, double>> monoFloat(const PcmBuffer& buffer);
};

}  // namespace kadenzo
