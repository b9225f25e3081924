/*
 * Imitates a detector without any audio: starting reports the running state and a fixed demo song,
 * then a repeating main-queue timer drives tick(), which sends sample keys to the delegate.
 * Stopping or pausing cancels that timer before reporting the new state.
 */
#include "detection/SimulatedKeyDetector.h"

#include "models/SongIdentityNormalizer.h"

namespace kadenzo {

std::shared_ptr<SimulatedKeyDetector> SimulatedKeyDetector::create(runtime::MainQueue& mainQueue, runtime::Clock& clock) {
  return std::shared_ptr<SimulatedKeyDetector>(new SimulatedKeyDetector(mainQueue, clock));
}

SimulatedKeyDetector::SimulatedKeyDetector(runtime::MainQueue& mainQueue, runtime::Clock& clock)
    : mainQueue_(mainQueue), clock_(clock) {}

SimulatedKeyDetector::~SimulatedKeyDetector() { timer_.cancel(); }

void SimulatedKeyDetector::setDelegate(std::weak_ptr<KeyDetectorDelegate> delegate) { delegate_ = std::move(delegate); }

std::weak_ptr<KeyDetectorDelegate> SimulatedKeyDetector::delegate() const { return delegate_; }

void SimulatedKeyDetector::report(DetectorState s) {
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidChangeState(*this, s);
}

void SimulatedKeyDetector::startDetection() {
  // Cancels any earlier timer, so a repeated start does not double the ticks. The delegate
  // therefore sees idle before running, even on a first start.
  stopDetection();
  state_ = DetectorState::running;
  report(DetectorState::running);
  if (auto delegate = delegate_.lock()) {
    SongIdentity song;
    song.title = SongIdentityNormalizer::cleanTitle(kDemoTitle);
    song.artist = SongIdentityNormalizer::cleanArtist(kDemoArtist);
    song.rawTitle = kDemoTitle;
    delegate->keyDetectorDidUpdateIdentity(*this, song);
  }
  // The callback holds the detector weakly, so the timer does not keep it alive.
  timer_ = mainQueue_.repeatEvery(runtime::fromSeconds(kTickSeconds), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
}

void SimulatedKeyDetector::resumeDetection() { startDetection(); }

void SimulatedKeyDetector::stopDetection() {
  timer_.cancel();
  timer_ = {};
  state_ = DetectorState::idle;
  report(DetectorState::idle);
}

// Leaves index_ alone, so resuming continues the key sequence where it paused.
void SimulatedKeyDetector::pauseDetection() {
  timer_.cancel();
  timer_ = {};
  state_ = DetectorState::paused;
  report(DetectorState::paused);
}

// Only stores the mode; a running timer carries on without a restart.
void SimulatedKeyDetector::setMode(DetectionMode mode) { mode_ = mode; }

void SimulatedKeyDetector::tick() {
  // Each sample lasts eight ticks: index_ 0 to 7 reads entry 0, 8 moves on to the next, and the
  // modulo wraps at the end.
  const KeySignature key = samples_[(index_ / 8) % samples_.size()];
  ++index_;
  const KeyResult result{key, kConfidence, clock_.now(), KeySource::ai, std::string(kDetail)};
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidDetect(*this, result);
}

}  // namespace kadenzo
