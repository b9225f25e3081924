#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "detection/AudioCapturing.h"
#include "platform/linux/PulseRecorder.h"

namespace kadenzo {

// Captures what the computer plays: the monitor of the default output ("@DEFAULT_MONITOR@" of the
// PulseAudio / PipeWire server), as 48 kHz stereo, converted to mono by averaging the channels.
// This program plays nothing itself, so its own sound is never in the mix. When the server's
// default output changes (a headset plugged in), the capture moves on to the new output's monitor.
//
// Threads and failures as AudioCapturing says; a failure to start and the loss of a running stream
// arrive from the capture thread, through onLost when the server is gone or cannot be reached,
// else through onError. A second start() while running does nothing.
class MonitorCapture final : public AudioCapturing {
 public:
  static constexpr std::uint32_t kSampleRateHz = 48000;
  static constexpr std::uint8_t kChannels = 2;

  // Description used when the server has no monitor of a default output.
  static constexpr const char* kNoMonitorText = "未找到可用的输出设备监视源";
  static constexpr const char* kInterruptedText = "系统音频流中断：";

  // "PulseAudio 监视源捕获启动失败：" + description + "。" + where to fix it + the alternative.
  [[nodiscard]] static std::string startFailureText(const std::string& description);
  // The text onError gets for a failure of the recorder: the fixed description when the server has
  // no monitor, else the server's own description.
  [[nodiscard]] static std::string failureText(platform::PulseRecorder::Failure failure,
                                               const std::string& description);

  // The layout of a block of system audio: the stream's format and its raw buffers (one per channel
  // when not interleaved, else one).
  struct StreamFormat {
    double sampleRateHz = 0;
    bool isFloat = false;
    bool nonInterleaved = false;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
  };
  struct RawBuffer {
    const void* data = nullptr;  // null: the buffer has no data
    std::size_t byteSize = 0;
  };
  struct SampleBlock {
    std::optional<StreamFormat> format;
    std::span<const RawBuffer> buffers;
  };

  // Mono samples (the average of the channels present) and the sample rate of one block, or none
  // when the block has no format or no buffer, is shorter than one frame, or is in a form other
  // than 32-bit float or 16-bit signed integer.
  [[nodiscard]] static std::optional<std::pair<std::vector<float>, double>> extractMono(const SampleBlock& block);

  MonitorCapture();
  ~MonitorCapture() override;
  MonitorCapture(const MonitorCapture&) = delete;
  MonitorCapture& operator=(const MonitorCapture&) = delete;

  void start() override;
  void stop() override;
  [[nodiscard]] bool isRunning() const { return isRunning_.load(); }

 private:
  std::atomic<bool> isRunning_{false};  // from start() until a failure, a lost stream or stop()
  platform::PulseRecorder recorder_;
};

}  // namespace kadenzo
