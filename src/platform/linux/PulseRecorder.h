#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kadenzo::platform {

// One record stream from a source of the PulseAudio server (also PipeWire's Pulse server) on a
// capture thread of its own: connects without auto-spawning a server, checks the source, records
// float32 samples and hands them over in blocks of a fixed number of frames.
//
// A stream on the default input needs nothing of its own to follow that input: when the default
// input changes, the server moves the record streams on the old one (those the user has not routed
// elsewhere) to the new one. Nothing moves them when the default output changes, so a recorder of
// the default output's monitor follows the server's default output itself
// (Options::followDefaultOutput).
//
// Threads: start() and stop() on the owner's thread (never blocking on the server); onBlock and
// onFailure on the capture thread. After stop() returns no callback runs and none starts.
// Failures end the capture thread; stop() then only cleans up.
class PulseRecorder {
 public:
  struct Options {
    std::string device;         // a source name, or "@DEFAULT_SOURCE@" / "@DEFAULT_MONITOR@"
    std::string streamName;
    std::uint32_t fixedRateHz = 0;    // 0: the source's own rate and channel count
    std::uint8_t fixedChannels = 0;
    std::size_t framesPerBlock = 4096;
    // With "@DEFAULT_MONITOR@": when the server's default output changes, the recording moves on
    // to the new default output's monitor (a new stream; the block being filled is dropped). When
    // the new output has no monitor, the stream stays where it is.
    bool followDefaultOutput = false;
  };

  enum class Failure {
    noSource,     // the server says it has no such source, or the source has no usable format
    startFailed,  // the server could not look the source up, or no stream could be set up
    unreachable,  // no server answers, or it went away before the stream was set up
    interrupted,  // the server or the stream went away while recording
  };

  struct Block {
    const float* samples;  // interleaved, frames x channels
    std::size_t frames;
    std::uint32_t channels;
    double sampleRateHz;
  };

  std::function<void(const Block&)> onBlock;
  std::function<void(Failure, const std::string& description)> onFailure;

  explicit PulseRecorder(Options options);
  ~PulseRecorder();
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // Starts the capture thread unless it is already running.
  void start();
  void stop();

 private:
  struct Session;
  void run(Session& session);

  const Options options_;
  std::unique_ptr<Session> session_;  // present while a capture thread exists
  std::thread thread_;
};

}  // namespace kadenzo::platform
