#include "detection/KeyDetectionEngine.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <deque>

#include "detection/FFTChromaAnalyzer.h"
#include "detection/KeyProfileMatcher.h"
#include "detection/YINPitchEstimator.h"
#include "models/NumberText.h"
#include "runtime/SerialQueue.h"

namespace kadenzo {

namespace {

constexpr std::size_t kDecimation = 4;
// Frames older than this are dropped from the history (twice the averaging window, at least 2 s).
constexpr double kHistorySeconds = std::max(2 * KeyDetectionEngine::smoothingWindow, 2.0);

}  // namespace

// The frame state and the analysis tools. Everything but the band and `closed` is touched only on
// the analysis queue.
struct KeyDetectionEngine::Analysis {
  Analysis(runtime::MainQueue& main, runtime::Clock& time) : mainQueue(main), clock(time) {}

  // Immutable after construction.
  runtime::MainQueue& mainQueue;
  runtime::Clock& clock;
  std::unique_ptr<FFTChromaAnalyzer> analyzer = FFTChromaAnalyzer::create();  // none: nothing is analysed
  std::weak_ptr<KeyDetectionEngine> engine;

  // Set once when the engine goes; queued work then does nothing.
  std::atomic<bool> closed{false};

  // Written on the main thread, read once per frame as one pair.
  mutable std::mutex bandMutex;
  AnalysisBand band;

  // Analysis queue only.
  std::vector<float> pending;
  std::deque<Frame> frames;
  std::size_t frameCounter = 0;

  [[nodiscard]] AnalysisBand currentBand() const {
    std::lock_guard lock(bandMutex);
    return band;
  }

  void consume(const std::vector<float>& samples, double sampleRateHz) {
    if (closed.load()) return;
    pending.insert(pending.end(), samples.begin(), samples.end());
    while (pending.size() >= fftSize) {
      const std::vector<float> frame(pending.begin(), pending.begin() + fftSize);
      pending.erase(pending.begin(), pending.begin() + hop);
      process(frame, sampleRateHz);
    }
  }

  void process(std::span<const float> frame, double sampleRateHz) {
    double sumSquares = 0;
    for (float x : frame) sumSquares += static_cast<double>(x * x);
    const auto meanSquare = static_cast<float>(sumSquares / static_cast<double>(frame.size()));
    if (!(std::sqrt(meanSquare) > kLevelGate)) return;
    if (!analyzer) return;

    const AnalysisBand b = currentBand();
    const Chroma chroma = analyzer->chroma(frame, sampleRateHz, b.bandLowHz, b.bandHighHz);

    std::array<float, fftSize / kDecimation> decimated{};
    for (std::size_t i = 0; i < decimated.size(); ++i) decimated[i] = frame[i * kDecimation];
    const auto f0 = YINPitchEstimator::estimate(decimated, sampleRateHz / static_cast<double>(kDecimation),
                                                kPitchThreshold);

    const runtime::MonotonicTime now = clock.monotonicNow();
    frames.push_back(Frame{applyPitchBias(chroma, f0), now});
    const runtime::MonotonicTime oldest = now - runtime::fromSeconds(kHistorySeconds);
    while (!frames.empty() && frames.front().time <= oldest) frames.pop_front();

    ++frameCounter;
    if (frameCounter % kEvaluateEvery == 0) evaluate(now);
  }

  void evaluate(runtime::MonotonicTime now) {
    Chroma mean{};
    std::size_t count = 0;
    for (const Frame& f : frames) {
      if (runtime::secondsBetween(f.time, now) > smoothingWindow) continue;
      for (std::size_t c = 0; c < 12; ++c) mean[c] += f.vector[c];
      ++count;
    }
    if (count < 3) return;
    for (double& v : mean) v /= static_cast<double>(count);

    const auto match = KeyProfileMatcher::bestKey(mean);
    if (!match) return;
    std::string detail = "r=" + text::fixedText(match->score, 2) + " Δ=" + text::fixedText(match->margin, 2);
    KeyResult result{match->key, match->confidence, clock.now(), KeySource::ai, std::move(detail)};
    mainQueue.post([weak = engine, result = std::move(result)] {
      if (auto self = weak.lock()) self->deliver(result);
    });
  }
};

std::shared_ptr<KeyDetectionEngine> KeyDetectionEngine::create(DetectionMode initialMode, runtime::MainQueue& mainQueue,
                                                               runtime::Clock& clock, CaptureFactory makeCapture) {
  std::shared_ptr<KeyDetectionEngine> engine(
      new KeyDetectionEngine(initialMode, mainQueue, clock, std::move(makeCapture)));
  engine->analysis_->engine = engine;
  return engine;
}

KeyDetectionEngine::KeyDetectionEngine(DetectionMode initialMode, runtime::MainQueue& mainQueue, runtime::Clock& clock,
                                       CaptureFactory makeCapture)
    : mainQueue_(mainQueue),
      makeCapture_(std::move(makeCapture)),
      analysis_(std::make_shared<Analysis>(mainQueue, clock)),
      analysisQueue_(std::make_shared<runtime::SerialQueue>("kadenzo.analysis")),
      mode_(initialMode),
      recapture_(mainQueue, {kFirstRetryPause, kLongestRetryPause}) {}

KeyDetectionEngine::~KeyDetectionEngine() {
  recapture_.cancel();
  analysis_->closed.store(true);
  if (capture_) {
    capture_->stop();
    capture_.reset();
  }
  // The capture is gone, so nothing else holds the queue: this drains what is queued (each task
  // returns at once) and joins the worker here, on the owner's thread.
  analysisQueue_.reset();
}

void KeyDetectionEngine::setDelegate(std::weak_ptr<KeyDetectorDelegate> delegate) { delegate_ = std::move(delegate); }

std::weak_ptr<KeyDetectorDelegate> KeyDetectionEngine::delegate() const { return delegate_; }

DetectionMode KeyDetectionEngine::mode() const {
  std::lock_guard lock(stateMutex_);
  return mode_;
}

DetectorState KeyDetectionEngine::state() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

void KeyDetectionEngine::setState(DetectorState s) {
  {
    std::lock_guard lock(stateMutex_);
    state_ = s;
  }
  mainQueue_.post([weak = weak_from_this(), s] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->keyDetectorDidChangeState(*self, s);
  });
}

void KeyDetectionEngine::endLoss() {
  recapture_.cancel();
  captureLost_ = false;
}

void KeyDetectionEngine::startDetection() {
  endLoss();
  if (capture_) {
    capture_->stop();
    capture_.reset();
  }
  setState(DetectorState::idle);
  setState(DetectorState::starting);
  resetAnalysis();
  didFallback_ = false;
  attachCapture(mode(), false);
  setState(DetectorState::running);
}

void KeyDetectionEngine::resumeDetection() { startDetection(); }

void KeyDetectionEngine::stopDetection() {
  endLoss();
  if (capture_) {
    capture_->stop();
    capture_.reset();
  }
  setState(DetectorState::idle);
}

void KeyDetectionEngine::pauseDetection() {
  endLoss();
  if (capture_) capture_->stop();
  setState(DetectorState::paused);
}

void KeyDetectionEngine::setMode(DetectionMode m) {
  DetectionMode previous;
  {
    std::lock_guard lock(stateMutex_);
    previous = mode_;
    mode_ = m;
  }
  if (m != previous) startDetection();
}

void KeyDetectionEngine::setBand(AnalysisBand band) {
  std::lock_guard lock(analysis_->bandMutex);
  analysis_->band = band;
}

KeyDetectionEngine::AnalysisBand KeyDetectionEngine::band() const { return analysis_->currentBand(); }

void KeyDetectionEngine::resetAnalysis() {
  // Queued behind the blocks already waiting, so a frame in progress never sees the state change.
  analysisQueue_->async([weak = std::weak_ptr<Analysis>(analysis_)] {
    auto analysis = weak.lock();
    if (!analysis) return;
    analysis->pending.clear();
    analysis->frames.clear();
    analysis->frameCounter = 0;
  });
}

void KeyDetectionEngine::consume(std::vector<float> samples, double sampleRateHz) {
  analysisQueue_->async([weak = std::weak_ptr<Analysis>(analysis_), samples = std::move(samples), sampleRateHz] {
    if (auto analysis = weak.lock()) analysis->consume(samples, sampleRateHz);
  });
}

void KeyDetectionEngine::waitForAnalysis() {
  analysisQueue_->run([] {});
}

KeyDetectionEngine::AnalysisCounts KeyDetectionEngine::analysisCounts() {
  return analysisQueue_->run([analysis = analysis_] {
    return AnalysisCounts{analysis->pending.size(), analysis->frameCounter, analysis->frames.size()};
  });
}

void KeyDetectionEngine::attachCapture(DetectionMode mode, bool forceSystemInput) {
  attachSource(mode == DetectionMode::liveAI ? CaptureSource::microphone
               : forceSystemInput            ? CaptureSource::systemInput
                                             : CaptureSource::systemAudio);
}

void KeyDetectionEngine::attachSource(CaptureSource source) {
  if (capture_) capture_->stop();
  const DetectionMode mode = source == CaptureSource::microphone ? DetectionMode::liveAI : DetectionMode::player;
  capture_ = makeCapture_ ? makeCapture_(source) : nullptr;
  captureSource_ = source;
  const std::uint64_t generation = ++captureGeneration_;
  if (!capture_) {
    assert(false && "the capture factory gave no source");
    return;
  }
  // The capture thread never holds the engine itself: it only queues work for the analysis queue,
  // and tells the main queue once that this source delivers.
  capture_->onSamples = [queue = std::weak_ptr<runtime::SerialQueue>(analysisQueue_),
                         analysis = std::weak_ptr<Analysis>(analysis_), weak = weak_from_this(),
                         &mainQueue = mainQueue_, generation,
                         delivering = std::make_shared<std::atomic<bool>>(false)](std::vector<float> samples,
                                                                                 double rate) {
    auto q = queue.lock();
    if (!q) return;
    q->async([analysis, samples = std::move(samples), rate] {
      if (auto a = analysis.lock()) a->consume(samples, rate);
    });
    if (!delivering->exchange(true)) {
      mainQueue.post([weak, generation] {
        if (auto self = weak.lock()) self->captureDelivered(generation);
      });
    }
  };
  capture_->onError = [weak = weak_from_this(), &mainQueue = mainQueue_, mode, generation](const std::string& text) {
    mainQueue.post([weak, text, mode, generation] {
      if (auto self = weak.lock()) self->fallBack(text, mode, generation);
    });
  };
  capture_->onLost = [weak = weak_from_this(), &mainQueue = mainQueue_, generation](const std::string& text) {
    mainQueue.post([weak, text, generation] {
      if (auto self = weak.lock()) self->captureLost(text, generation);
    });
  };
  capture_->start();
}

void KeyDetectionEngine::fallBack(const std::string& text, DetectionMode mode, std::uint64_t generation) {
  if (generation == captureGeneration_) endedGeneration_ = generation;
  // While the service is gone, the sources' errors say nothing about the source itself: the
  // attempts to capture again go on with the next source.
  if (captureLost_) return;
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidEmitMessage(*this, text);
  // Only the capture that is running now may trigger the switch: an error that was on its way while
  // the user stopped, paused or changed the mode must not start another capture.
  const bool current = generation == captureGeneration_ && state() == DetectorState::running;
  if (mode != DetectionMode::player || didFallback_ || !current) return;
  didFallback_ = true;
  attachCapture(DetectionMode::player, true);
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidEmitMessage(*this, kFallbackNotice);
}

void KeyDetectionEngine::captureLost(const std::string& text, std::uint64_t generation) {
  if (generation != captureGeneration_) return;
  endedGeneration_ = generation;
  if (captureLost_) return;  // one of the new sources: the service is still gone
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidEmitMessage(*this, text);
  // Stopped or paused meanwhile: only the text.
  if (state() != DetectorState::running) return;
  captureLost_ = true;
  capture_->stop();
  recapture_.start([this] { return recaptureAttempt(); });
}

bool KeyDetectionEngine::recaptureAttempt() {
  if (!captureLost_) return true;
  // A source that has not ended may still be starting (a server that just came back can take a
  // while to deliver the first block).
  if (capture_ && endedGeneration_ != captureGeneration_) return false;
  attachSource(captureSource_);
  return false;
}

void KeyDetectionEngine::captureDelivered(std::uint64_t generation) {
  if (generation != captureGeneration_ || !captureLost_) return;
  endLoss();
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidEmitMessage(*this, kRecoveredNotice);
}

void KeyDetectionEngine::deliver(const KeyResult& result) {
  if (auto delegate = delegate_.lock()) delegate->keyDetectorDidDetect(*this, result);
}

KeyDetectionEngine::Chroma KeyDetectionEngine::applyPitchBias(const Chroma& chroma, std::optional<double> f0Hz) {
  Chroma vector = chroma;
  if (f0Hz && *f0Hz > 0) {
    const long midi = std::lround(12.0 * std::log2(*f0Hz / 440.0) + 69.0);
    const auto pc = static_cast<std::size_t>(((midi % 12) + 12) % 12);
    for (double& v : vector) v *= 0.9;
    vector[pc] += 0.1;
  }
  double sum = 0;
  for (double v : vector) sum += v;
  if (sum > 0) {
    for (double& v : vector) v /= sum;
  }
  return vector;
}

}  // namespace kadenzo
