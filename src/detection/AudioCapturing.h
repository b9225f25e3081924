#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kadenzo {

// A source of captured audio for key detection: delivers blocks of mono single-precision samples
// with their sample rate, and reports failures as user-facing texts.
//
// Contract:
// - onSamples, onError and onLost are set by the owner before start() and not changed while running.
// - start() and stop() are called on the main thread. start() never blocks on the audio service
//   and never throws: every failure, also one found while starting, arrives through onError.
// - onSamples is called on the source's own capture thread; onError may be called on any thread
//   (the owner moves the text to its own thread).
// - After stop() returns, no onSamples, onError or onLost call is running and none starts. stop() is
//   harmless after a failed start, twice in a row, and before start().
// - Destroying a source stops it.
class AudioCapturing {
 public:
  using SamplesCallback = std::function<void(std::vector<float> samples, double sampleRateHz)>;
  using ErrorCallback = std::function<void(const std::string& text)>;

  virtual ~AudioCapturing() = default;

  SamplesCallback onSamples;
  ErrorCallback onError;
  // The audio service went away under the source, or cannot be reached: the source has ended (as
  // after onError), and a new source of the same kind may work once the service is back. The text
  // is the source's error text for the case. Sources report such losses through onError when this
  // is not set. Same threads as onError.
  ErrorCallback onLost;

  virtual void start() = 0;
  virtual void stop() = 0;
};

// Which source the detection engine asks for.
enum class CaptureSource {
  microphone,   // the default input device, labelled as the microphone input
  systemInput,  // the default input device, labelled as the loop-back input (after the fall-back)
  systemAudio,  // what the computer plays
};

// Makes a new, not yet started source. Supplied by the composition root (the Linux adapters) or
// by a test (a fake). Called on the main thread.
using CaptureFactory = std::function<std::unique_ptr<AudioCapturing>(CaptureSource)>;

}  // namespace kadenzo
