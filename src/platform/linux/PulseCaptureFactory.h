#pragma once

#include "detection/AudioCapturing.h"

namespace kadenzo {

// The capture sources of the PulseAudio / PipeWire server: the default input labelled as the
// microphone or as the loop-back input, and the monitor of the default output for system audio.
[[nodiscard]] CaptureFactory pulseCaptureFactory();

}  // namespace kadenzo
