#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "detection/AudioCapturing.h"
#include "detection/KeyDetectorProtocol.h"
#include "runtime/Clock.h"
#include "runtime/MainQueue.h"
#include "runtime/RetryBackoff.h"

namespace kadenzo {

namespace runtime {
class SerialQueue;
}

// The live key detector. It captures audio from the source that the detection mode asks for
// (system audio in `player` mode, the default input device in `liveAI` mode), falls back once from
// system audio to the default input device (the loop-back input) when system audio cannot be
// captured, cuts the delivered samples into 4096-sample frames with a hop of 2048 on its own
// analysis queue, analyses every frame louder than the level gate into a chroma vector biased
// toward the pitch class of a YIN pitch estimate, and after every fifth analysed frame matches
// the mean vector of the last 1.5 seconds against the 24 key profiles. Estimates, state changes
// and messages reach the delegate on the main queue.
//
// When the audio service goes away under the running capture (the source reports it lost), the
// engine passes the source's text on once and makes a new source of the same kind after growing
// pauses (kFirstRetryPause doubling up to kLongestRetryPause; a new source is left alone while it
// may still be starting); the first audio of a new source ends the loss with kRecoveredNotice. The
// state stays `running` throughout, and a loss is no reason for the fall-back. A stop, pause,
// start or mode change ends the attempts.
//
// Threads:
// - The protocol operations, setBand() and destruction: main thread.
// - consume(): any thread (the capture thread in the application).
// - waitForAnalysis() and analysisCounts(): any thread but the analysis queue; they block until the
//   analysis queue has done what was queued before (for tools and tests, never the app's main loop).
// - The analysis queue owns the frame state (pending samples, frame history, frame counter). It
//   does not look at the detector's state: blocks queued before a stop or a pause are still
//   analysed, and their estimates still reach the delegate.
//
// Lifetime: made by create() and owned through a shared_ptr. Capture callbacks, queued analysis
// work and main-queue posts hold the engine weakly and do nothing once it is gone. The clock and
// the main queue must outlive the engine.
class KeyDetectionEngine final : public KeyDetectorProtocol,
                                 public std::enable_shared_from_this<KeyDetectionEngine> {
 public:
  static constexpr double smoothingWindow = 1.5;  // seconds averaged by one evaluation
  static constexpr std::size_t fftSize = 4096;
  static constexpr std::size_t hop = 2048;
  static constexpr float kLevelGate = 0.0008f;  // frames with an rms at or below it are dropped
  static constexpr int kEvaluateEvery = 5;       // analysed frames per evaluation
  static constexpr float kPitchThreshold = 0.15f;
  static constexpr std::chrono::milliseconds kFirstRetryPause{500};
  static constexpr std::chrono::milliseconds kLongestRetryPause{4000};

  // Told to the user after the automatic switch from system audio to the loop-back input.
  static constexpr const char* kFallbackNotice =
      "已自动降级为虚拟声卡输入：请把输出设备的监视源（monitor）或回环虚拟声卡设为系统默认输入设备";

  // Told to the user when audio arrives again after the audio service was lost.
  static constexpr const char* kRecoveredNotice = "音频捕获已恢复，继续实时分析";

  using Chroma = std::array<double, 12>;

  // The frequency band handed to the chroma analysis.
  struct AnalysisBand {
    double bandLowHz = 60;
    double bandHighHz = 500;
    friend bool operator==(const AnalysisBand&, const AnalysisBand&) = default;
  };

  // One analysed frame: the biased, normalised chroma and when it was analysed (monotonic time).
  struct Frame {
    Chroma vector{};
    runtime::MonotonicTime time;
  };

  struct AnalysisCounts {
    std::size_t pendingSamples = 0;  // samples not yet cut into frames
    std::size_t analysedFrames = 0;  // frames that passed the level gate since the last start
    std::size_t historyFrames = 0;   // frames kept for evaluation
  };

  [[nodiscard]] static std::shared_ptr<KeyDetectionEngine> create(DetectionMode initialMode,
                                                                  runtime::MainQueue& mainQueue,
                                                                  runtime::Clock& clock,
                                                                  CaptureFactory makeCapture);
  ~KeyDetectionEngine() override;
  KeyDetectionEngine(const KeyDetectionEngine&) = delete;
  KeyDetectionEngine& operator=(const KeyDetectionEngine&) = delete;

  void setDelegate(std::weak_ptr<KeyDetectorDelegate> delegate) override;
  [[nodiscard]] std::weak_ptr<KeyDetectorDelegate> delegate() const override;
  [[nodiscard]] DetectionMode mode() const override;
  [[nodiscard]] DetectorState state() const override;
  void startDetection() override;
  void stopDetection() override;
  void pauseDetection() override;
  void resumeDetection() override;
  void setMode(DetectionMode mode) override;

  // Both band edges at once; the next frame analysed uses the new pair.
  void setBand(AnalysisBand band);
  [[nodiscard]] AnalysisBand band() const;

  // Queues one block of mono samples for framing and analysis. `sampleRateHz` applies to every
  // frame cut while this block is handled.
  void consume(std::vector<float> samples, double sampleRateHz);

  void waitForAnalysis();
  [[nodiscard]] AnalysisCounts analysisCounts();

  // The pitch bias of one frame: with a pitch estimate f0, 0.9 x chroma plus 0.1 at f0's pitch
  // class; without one the chroma unchanged; then normalised to sum 1 when the sum is positive.
  [[nodiscard]] static Chroma applyPitchBias(const Chroma& chroma, std::optional<double> f0Hz);

 private:
  struct Analysis;

  KeyDetectionEngine(DetectionMode initialMode, runtime::MainQueue& mainQueue, runtime::Clock& clock,
                     CaptureFactory makeCapture);

  void setState(DetectorState s);
  void attachCapture(DetectionMode mode, bool forceSystemInput);
  void attachSource(CaptureSource source);
  void fallBack(const std::string& text, DetectionMode mode, std::uint64_t generation);
  void captureLost(const std::string& text, std::uint64_t generation);
  void captureDelivered(std::uint64_t generation);
  // One attempt to capture again after a loss; true when there is nothing left to do.
  bool recaptureAttempt();
  void endLoss();
  void deliver(const KeyResult& result);
  void resetAnalysis();

  // Immutable after construction.
  runtime::MainQueue& mainQueue_;
  CaptureFactory makeCapture_;
  std::shared_ptr<Analysis> analysis_;  // shared with queued analysis work, which holds it weakly
  std::shared_ptr<runtime::SerialQueue> analysisQueue_;  // capture callbacks hold it weakly

  // Guarded by stateMutex_ (held for the store alone, never across a call out).
  mutable std::mutex stateMutex_;
  DetectorState state_ = DetectorState::idle;
  DetectionMode mode_;

  // Main thread only.
  std::weak_ptr<KeyDetectorDelegate> delegate_;
  std::unique_ptr<AudioCapturing> capture_;
  std::uint64_t captureGeneration_ = 0;  // which capture an error came from
  CaptureSource captureSource_ = CaptureSource::systemAudio;  // the kind of the current capture
  std::uint64_t endedGeneration_ = 0;  // the last capture that reported a loss or an error
  bool didFallback_ = false;
  bool captureLost_ = false;  // the service went away; new sources are being tried
  runtime::RetryBackoff recapture_;
};

}  // namespace kadenzo
