/*
 * Turns blocks recorded from the default output's monitor into mono samples. Each block is
 * described as a SampleBlock and given to extractMono(), which works out the frame count, sums the
 * channels through addChannels() and divides by the number summed; the result goes to onSamples.
 * `isRunning_` is shared by the caller and the recorder's handlers: start() sets it, a failure or
 * stop() clears it, and blocks that arrive while it is false are ignored.
 */
#include "platform/linux/MonitorCapture.h"

#include <algorithm>
#include <cstring>

namespace kadenzo {

namespace {

platform::PulseRecorder::Options monitorOptions() {
  platform::PulseRecorder::Options o;
  o.device = "@DEFAULT_MONITOR@";
  o.streamName = "Kadenzo key detection (system audio)";
  o.fixedRateHz = MonitorCapture::kSampleRateHz;
  o.fixedChannels = MonitorCapture::kChannels;
  o.framesPerBlock = 4096;
  o.followDefaultOutput = true;
  return o;
}

// Copying the bytes out lets a sample be read at an address that is not aligned for its type.
// `index` counts samples, not bytes.
template <class Sample>
float sampleAt(const void* data, std::size_t index, float scale) {
  Sample s;
  std::memcpy(&s, static_cast<const unsigned char*>(data) + index * sizeof(Sample), sizeof(Sample));
  return static_cast<float>(s) * scale;
}

// Adds to what `out` already holds, so the caller passes it zeroed and with at least `frames`
// elements. The result is the number of channels summed, which becomes the divisor; a buffer
// without data is not counted and so does not lower the average.
template <class Sample>
std::size_t addChannels(const MonitorCapture::SampleBlock& block, std::size_t channels, bool nonInterleaved,
                        std::size_t frames, float scale, std::vector<float>& out) {
  std::size_t counted = 0;
  if (nonInterleaved) {
    const std::size_t present = std::min(channels, block.buffers.size());
    for (std::size_t b = 0; b < present; ++b) {
      const auto& buffer = block.buffers[b];
      if (buffer.data == nullptr) continue;
      // A buffer shorter than the first one is read only as far as it goes.
      const std::size_t n = std::min(frames, buffer.byteSize / sizeof(Sample));
      for (std::size_t i = 0; i < n; ++i) out[i] += sampleAt<Sample>(buffer.data, i, scale);
      ++counted;
    }
  } else {
    const auto& buffer = block.buffers[0];
    if (buffer.data != nullptr) {
      for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) out[i] += sampleAt<Sample>(buffer.data, i * channels + c, scale);
      }
      counted = channels;
    }
  }
  return counted;
}

}  // namespace

std::string MonitorCapture::startFailureText(const std::string& description) {
  return std::string("PulseAudio 监视源捕获启动失败：") + description + "。" +
         "请确认 PulseAudio / PipeWire 音频服务正在运行，且默认输出设备提供监视源（monitor）；" +
         "或切换到回环虚拟声卡捕获。";
}

std::string MonitorCapture::failureText(platform::PulseRecorder::Failure failure, const std::string& description) {
  switch (failure) {
    case platform::PulseRecorder::Failure::noSource: return startFailureText(kNoMonitorText);
    case platform::PulseRecorder::Failure::startFailed:
    case platform::PulseRecorder::Failure::unreachable: return startFailureText(description);
    case platform::PulseRecorder::Failure::interrupted: return kInterruptedText + description;
  }
  return startFailureText(description);
}

std::optional<std::pair<std::vector<float>, double>> MonitorCapture::extractMono(const SampleBlock& block) {
  if (!block.format) return std::nullopt;
  const StreamFormat& f = *block.format;
  // The minimum of 1 here and for the channels keeps the frame division below from dividing by
  // zero.
  const std::size_t bytesPerSample = f.bitsPerChannel >= 8 ? f.bitsPerChannel / 8 : 1;
  const std::size_t channels = std::max<std::uint32_t>(1, f.channelsPerFrame);
  if (block.buffers.empty()) return std::nullopt;
  // The first buffer sets the length, and an incomplete last frame is cut. With 4096 bytes of
  // 16-bit stereo, interleaved data gives 4096 / (2 * 2) = 1024 frames, separate buffers 4096 / 2
  // = 2048.
  const std::size_t frames = block.buffers[0].byteSize / (bytesPerSample * (f.nonInterleaved ? 1 : channels));
  if (frames == 0) return std::nullopt;

  std::vector<float> out(frames, 0.0f);
  std::size_t counted = 0;
  if (f.isFloat && bytesPerSample == 4) {
    counted = addChannels<float>(block, channels, f.nonInterleaved, frames, 1.0f, out);
  } else if (!f.isFloat && bytesPerSample == 2) {
    // The scale maps -32768 to -1.0 and 16384 to 0.5, the same range as float input.
    counted = addChannels<std::int16_t>(block, channels, f.nonInterleaved, frames, 1.0f / 32768.0f, out);
  } else {
    return std::nullopt;
  }
  // When no buffer had data the samples are all zero; dividing by 1 keeps them silent instead of
  // making them NaN.
  const float divisor = counted == 0 ? 1.0f : static_cast<float>(counted);
  for (float& v : out) v /= divisor;
  return std::make_pair(std::move(out), f.sampleRateHz);
}

MonitorCapture::MonitorCapture() : recorder_(monitorOptions()) {
  recorder_.onBlock = [this](const platform::PulseRecorder::Block& b) {
    if (!isRunning_.load()) return;
    // One buffer carries both channels interleaved: 4096 frames * 2 channels * 4 bytes = 32768
    // bytes.
    const RawBuffer raw{b.samples, b.frames * b.channels * sizeof(float)};
    const SampleBlock block{StreamFormat{b.sampleRateHz, true, false, b.channels, 32}, std::span<const RawBuffer>(&raw, 1)};
    auto mono = extractMono(block);
    if (mono && onSamples) onSamples(std::move(mono->first), mono->second);
  };
  recorder_.onFailure = [this](platform::PulseRecorder::Failure failure, const std::string& description) {
    // Cleared before the report, so the callback already sees isRunning() as false.
    isRunning_.store(false);
    const bool serverGone = failure == platform::PulseRecorder::Failure::interrupted ||
                            failure == platform::PulseRecorder::Failure::unreachable;
    const ErrorCallback& report = serverGone && onLost ? onLost : onError;
    if (report) report(failureText(failure, description));
  };
}

MonitorCapture::~MonitorCapture() { stop(); }

void MonitorCapture::start() {
  // The exchange tests and sets in one step, so of two overlapping calls only one starts the
  // recorder. The flag must be set first, or early blocks would be ignored.
  if (isRunning_.exchange(true)) return;
  recorder_.start();
}

void MonitorCapture::stop() {
  isRunning_.store(false);
  recorder_.stop();
}

}  // namespace kadenzo
