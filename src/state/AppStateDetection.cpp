// The status, the detector and its delegate calls, pause and resume, detection modes,
// demonstration mode and media changes.

#include "state/AppState.h"

#include <algorithm>
#include <array>

#include "detection/KeyDetectionEngine.h"
#include "midi/MacroCCStrategy.h"
#include "state/StateTexts.h"

namespace kadenzo {

namespace {

constexpr std::array<DetectionMode, 2> kModeCycle = {DetectionMode::liveAI, DetectionMode::player};

}  // namespace

std::string_view AppState::modeLabel(DetectionMode mode) {
  return mode == DetectionMode::liveAI ? texts::kModeLiveAI : texts::kModePlayer;
}

void AppState::rebuildDetector() {
  if (detector_) detector_->stopDetection();

  std::shared_ptr<KeyDetectorProtocol> fresh;
  if (*demoMode) {
    if (detectors_.makeDemo) fresh = detectors_.makeDemo();
  } else if (detectors_.makeLive) {
    fresh = detectors_.makeLive(*detectionMode);
  }
  // The old detector is released here.
  detector_ = std::move(fresh);

  if (detector_) {
    detector_->setDelegate(weak_from_this());
    detector_->setMode(*detectionMode);
    // A new engine starts with the stored analysis band, not the engine's built-in one.
    if (const auto engine = std::dynamic_pointer_cast<KeyDetectionEngine>(detector_)) {
      engine->setBand({stabilizerConfig->bandLowHz, stabilizerConfig->bandHighHz});
    }
    // Started also while paused: the pause flag keeps blocking estimates and the heartbeat.
    detector_->startDetection();
  }
  status = midi_->isReady() ? SyncStatus::detecting : SyncStatus::midiError;
}

void AppState::keyDetectorDidChangeState(KeyDetectorProtocol& /*detector*/, DetectorState state) {
  switch (state) {
    case DetectorState::running:
      // A source that failed to start stays reported: the detector's start (which reports
      // after the source's failure) does not hide it.
      if (*status == SyncStatus::synced) break;
      if (*status == SyncStatus::midiError && !midi_->isReady()) break;
      status = SyncStatus::detecting;
      break;
    case DetectorState::paused:
      status = SyncStatus::paused;
      break;
    case DetectorState::failed:
      status = SyncStatus::detecting;
      break;
    case DetectorState::idle:
    case DetectorState::starting:
      break;
  }
}

void AppState::keyDetectorDidUpdateIdentity(KeyDetectorProtocol& /*detector*/, const SongIdentity& identity) {
  if (!*demoMode) return;
  song = identity;
  decisionEngine_->handleTrack(identity);
}

void AppState::keyDetectorDidDetect(KeyDetectorProtocol& /*detector*/, const KeyResult& result) {
  if (*isDetectionPaused) return;
  decisionEngine_->ingestAI(result.key, result.confidence, clock_.monotonicNow());
}

void AppState::keyDetectorDidEmitMessage(KeyDetectorProtocol& /*detector*/, const std::string& message) {
  lastMessage = message;
  log(message);
}

void AppState::handleMediaChange(const std::optional<SongIdentity>& identity) {
  // The simulated detector supplies the song in demonstration mode.
  if (*demoMode) return;
  song = identity;
  decisionEngine_->handleTrack(identity);
  if (!identity) {
    // A song that went away keeps the key, its source and the MIDI output.
    isAnalyzing = false;
    if (!*keySource) status = SyncStatus::detecting;
  }
}

void AppState::togglePause() {
  isDetectionPaused = !*isDetectionPaused;
  if (*isDetectionPaused) {
    if (detector_) detector_->pauseDetection();
    // Forgets the last key, so that the heartbeat stays silent.
    macroStrategy().reset();
    status = SyncStatus::paused;
    return;
  }
  if (detector_) detector_->resumeDetection();
  status = SyncStatus::detecting;
  mediaMonitor_->poll();
  decisionEngine_->handleTrack(*song);
  reapplyKey();
}

void AppState::cycleDetectionMode() {
  const auto current = std::find(kModeCycle.begin(), kModeCycle.end(), *detectionMode);
  const std::size_t index = current == kModeCycle.end() ? 0 : static_cast<std::size_t>(current - kModeCycle.begin());
  detectionMode = kModeCycle[(index + 1) % kModeCycle.size()];
  status = SyncStatus::detecting;
  log("检测模式切换为 " + std::string(modeLabel(*detectionMode)));
}

void AppState::refreshMedia() {
  mediaMonitor_->poll();
  log("已请求刷新系统媒体信息（来源：" + mediaMonitor_->lastSource() + "）");
}

}  // namespace kadenzo
