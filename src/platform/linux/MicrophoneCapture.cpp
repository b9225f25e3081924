/*
 * Connects a PulseRecorder to the AudioCapturing callbacks. The constructor installs two handlers:
 * one converts each recorded block to mono and passes it to onSamples, the other turns a failure
 * into a text that starts with the source label. start() and stop() only forward to the recorder.
 */
#include "platform/linux/MicrophoneCapture.h"

#include "detection/AudioBufferConverter.h"

namespace kadenzo {

namespace {

platform::PulseRecorder::Options inputOptions() {
  platform::PulseRecorder::Options o;
  o.device = "@DEFAULT_SOURCE@";
  o.streamName = "Kadenzo key detection (input)";
  o.framesPerBlock = 4096;
  return o;
}

}  // namespace

MicrophoneCapture::MicrophoneCapture(std::string sourceLabel)
    : sourceLabel_(std::move(sourceLabel)), recorder_(inputOptions()) {
  recorder_.onBlock = [this](const platform::PulseRecorder::Block& block) {
    PcmBuffer buffer;
    buffer.frameLength = block.frames;
    buffer.channelCount = block.channels;
    buffer.sampleRateHz = block.sampleRateHz;
    buffer.interleaved = true;
    // The span counts samples, not frames: 4096 stereo frames are 8192 floats.
    buffer.floatSamples = std::span<const float>(block.samples, block.frames * block.channels);
    auto mono = AudioBufferConverter::monoFloat(buffer);
    if (mono && onSamples) onSamples(std::move(mono->first), mono->second);
  };
  recorder_.onFailure = [this](platform::PulseRecorder::Failure failure, const std::string& description) {
    switch (failure) {
      case platform::PulseRecorder::Failure::noSource:
        if (onError) onError(sourceLabel_ + kFormatErrorText);
        break;
      case platform::PulseRecorder::Failure::startFailed:
        if (onError) onError(sourceLabel_ + kStartErrorText + description);
        break;
      case platform::PulseRecorder::Failure::unreachable:
        // The reference names the chosen callback and is itself the condition, so nothing is
        // called when that callback is empty.
        if (const ErrorCallback& report = onLost ? onLost : onError) report(sourceLabel_ + kStartErrorText + description);
        break;
      case platform::PulseRecorder::Failure::interrupted:
        if (const ErrorCallback& report = onLost ? onLost : onError) report(sourceLabel_ + kInterruptedText + description);
        break;
    }
  };
}

// The handlers hold `this`, so the recorder is stopped while the label and the inherited callbacks
// still exist.
MicrophoneCapture::~MicrophoneCapture() { recorder_.stop(); }

void MicrophoneCapture::start() { recorder_.start(); }

void MicrophoneCapture::stop() { recorder_.stop(); }

}  // namespace kadenzo
