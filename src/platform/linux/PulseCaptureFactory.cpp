/*
 * Turns a requested capture source into a newly built object the caller owns, through a lambda
 * that captures no state.
 */
#include "platform/linux/PulseCaptureFactory.h"

#include "platform/linux/MicrophoneCapture.h"
#include "platform/linux/MonitorCapture.h"

namespace kadenzo {

CaptureFactory pulseCaptureFactory() {
  return [](CaptureSource source) -> std::unique_ptr<AudioCapturing> {
    switch (source) {
      case CaptureSource::microphone: return std::make_unique<MicrophoneCapture>(MicrophoneCapture::kMicrophoneLabel);
      case CaptureSource::systemInput: return std::make_unique<SystemInputCapture>();
      case CaptureSource::systemAudio: return std::make_unique<MonitorCapture>();
    }
    // Reached only by a value matching no case above; the caller then gets null.
    return nullptr;
  };
}

}  // namespace kadenzo
