/*
 * Mixes a PCM buffer down to one averaged float channel. The channels are first summed into a
 * zeroed output, with integer samples scaled to the range -1 to 1, and the sum is then divided by
 * the channel count.
 */
#include "detection/AudioBufferConverter.h"

namespace kadenzo {

namespace {

template <class Sample>
bool accumulate(std::span<const Sample> samples, const PcmBuffer& buffer, float scale, std::vector<float>& out) {
  const std::size_t n = buffer.frameLength;
  const std::size_t c = buffer.channelCount;
  if (samples.size() < n * c) return false;  // shorter than it claims: never read past it
  for (std::size_t ch = 0; ch < c; ++ch) {
    for (std::size_t i = 0; i < n; ++i) {
      // Frame 3 of channel 1 in a stereo buffer of 480 frames is sample 3 * 2 + 1 = 7 when
      // interleaved, and 480 + 3 = 483 otherwise.
      const std::size_t at = buffer.interleaved ? i * c + ch : ch * n + i;
      out[i] += static_cast<float>(samples[at]) * scale;
    }
  }
  return true;
}

}  // namespace

std::optional<std::pair<std::vector<float>, double>> AudioBufferConverter::monoFloat(const PcmBuffer& buffer) {
  const std::size_t n = buffer.frameLength;
  if (n == 0) return std::nullopt;
  std::vector<float> out(n, 0.0f);
  bool read = false;
  // The first non-empty form is final: if it is too short, the others are not tried.
  if (!buffer.floatSamples.empty()) {
    read = accumulate(buffer.floatSamples, buffer, 1.0f, out);
  } else if (!buffer.int16Samples.empty()) {
    read = accumulate(buffer.int16Samples, buffer, 1.0f / 32768.0f, out);
  } else if (!buffer.int32Samples.empty()) {
    read = accumulate(buffer.int32Samples, buffer, 1.0f / 2147483648.0f, out);
  }
  if (!read) return std::nullopt;
  const float inverse = buffer.channelCount == 0 ? 1.0f : 1.0f / static_cast<float>(buffer.channelCount);
  for (float& v : out) v *= inverse;
  return std::make_pair(std::move(out), buffer.sampleRateHz);
}

}  // namespace kadenzo
