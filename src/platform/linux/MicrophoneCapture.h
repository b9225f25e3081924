#pragma once

#include <string>

#include "detection/AudioCapturing.h"
#include "platform/linux/PulseRecorder.h"

namespace kadenzo {

// Captures the default input device ("@DEFAULT_SOURCE@" of the PulseAudio / PipeWire server) at
// the source's own rate and channel count, in blocks of 4096 frames on a capture thread, each
// converted to mono by averaging the channels. The label names the role in error texts. When the
// default input changes, the server moves the capture to the new one.
//
// Threads and failures as AudioCapturing says. Failures found while starting (no server, no
// source, no usable format) are found on the capture thread, since asking the server must not
// block the caller, and arrive through onError from there; a server that cannot be reached, or
// goes away while capturing, arrives through onLost (onError when it is not set).
class MicrophoneCapture : public AudioCapturing {
 public:
  static constexpr const char* kMicrophoneLabel = "麦克风输入";
  // Follows the label directly when the input's format cannot be read.
  static constexpr const char* kFormatErrorText = "：无法获取输入格式（请检查音频输入设备与 PulseAudio / PipeWire 音频服务）";
  // Follows the label, then the server's description, when the capture cannot start.
  static constexpr const char* kStartErrorText = " 启动失败：";
  // Follows the label, then the server's description, when the server goes away while capturing.
  static constexpr const char* kInterruptedText = " 已中断：";

  explicit MicrophoneCapture(std::string sourceLabel = kMicrophoneLabel);
  ~MicrophoneCapture() override;
  MicrophoneCapture(const MicrophoneCapture&) = delete;
  MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

  void start() override;
  void stop() override;

  [[nodiscard]] const std::string& sourceLabel() const { return sourceLabel_; }

 private:
  const std::string sourceLabel_;
  platform::PulseRecorder recorder_;
};

// The default input device in its loop-back role: after the automatic fall-back from system audio,
// when the user has made an output's monitor or a loop-back device the default input.
class SystemInputCapture final : public MicrophoneCapture {
 public:
  static constexpr const char* kSystemInputLabel = "系统输入（monitor 监视源 / 虚拟声卡）";
  SystemInputCapture() : MicrophoneCapture(kSystemInputLabel) {}
};

}  // namespace kadenzo
