#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "detection/KeyDetectorProtocol.h"
#include "models/KeySignature.h"
#include "runtime/Clock.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

// The detector of demonstration mode: it announces a fixed demonstration song and reports the keys
// A minor, D minor and C major in turn, each for eight ticks of a one-second timer, without any
// audio. The sequence goes on where it stopped after a pause or a stop.
//
// Threads: main thread only; every delegate call is made synchronously there. Made by create()
// and owned through a shared_ptr (the timer holds the detector weakly). The main queue and the
// clock must outlive it.
class SimulatedKeyDetector final : public KeyDetectorProtocol,
                                   public std::enable_shared_from_this<SimulatedKeyDetector> {
 public:
  static constexpr double kTickSeconds = 1.0;
  static constexpr double kConfidence = 0.82;
  static constexpr const char* kDetail = "演示";
  static constexpr const char* kDemoTitle = "演示曲目 (Live)";
  static constexpr const char* kDemoArtist = "演示歌手";

  [[nodiscard]] static std::shared_ptr<SimulatedKeyDetector> create(runtime::MainQueue& mainQueue,
                                                                    runtime::Clock& clock);
  ~SimulatedKeyDetector() override;
  SimulatedKeyDetector(const SimulatedKeyDetector&) = delete;
  SimulatedKeyDetector& operator=(const SimulatedKeyDetector&) = delete;

  void setDelegate(std::weak_ptr<KeyDetectorDelegate> delegate) override;
  [[nodiscard]] std::weak_ptr<KeyDetectorDelegate> delegate() const override;
  [[nodiscard]] DetectorState state() const override { return state_; }
  [[nodiscard]] DetectionMode mode() const override { return mode_; }
  void startDetection() override;
  void stopDetection() override;
  void pauseDetection() override;
  void resumeDetection() override;
  void setMode(DetectionMode mode) override;

 private:
  SimulatedKeyDetector(runtime::MainQueue& mainQueue, runtime::Clock& clock);
  void tick();
  void report(DetectorState s);

  runtime::MainQueue& mainQueue_;
  runtime::Clock& clock_;
  std::weak_ptr<KeyDetectorDelegate> delegate_;
  DetectorState state_ = DetectorState::idle;
  DetectionMode mode_ = DetectionMode::player;
  runtime::TimerHandle timer_;
  const std::array<KeySignature, 3> samples_ = {KeySignature{PitchClass::A, KeyMode::minor},
                                                KeySignature{PitchClass::D, KeyMode::minor},
                                                KeySignature{PitchClass::C, KeyMode::major}};
  std::size_t index_ = 0;  // never reset
};

}  // namespace kadenzo
