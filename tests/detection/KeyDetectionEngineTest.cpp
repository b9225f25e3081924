#include "detection/KeyDetectionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <charconv>
#include <map>
#include <thread>

#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/FakeAudioCapture.h"
#include "support/RecordingDetectorDelegate.h"
#include "support/ScopedGermanLocale.h"
#include "support/Signals.h"

namespace kadenzo {
namespace {

using testing::FakeCaptureFactory;
using testing::RecordingDetectorDelegate;

constexpr double kRate = 48000;

class KeyDetectionEngineTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock;
  runtime::ManualMainQueue main{clock};
  FakeCaptureFactory captures;
  std::shared_ptr<RecordingDetectorDelegate> delegate = std::make_shared<RecordingDetectorDelegate>();
  std::shared_ptr<KeyDetectionEngine> engine;

  void makeEngine(DetectionMode mode) {
    engine = KeyDetectionEngine::create(mode, main, clock, captures.factory());
    engine->setDelegate(delegate);
  }
  void SetUp() override { makeEngine(DetectionMode::player); }

  // Hands `samples` over as the capture would and waits until they are analysed; then runs what
  // the analysis posted to the main queue.
  void feed(std::vector<float> samples) {
    engine->consume(std::move(samples), kRate);
    engine->waitForAnalysis();
    main.runPending();
  }
  // Feeds `signal` hop by hop with the clock at the end of each hop, as live audio would arrive.
  void play(const std::vector<float>& signal) {
    for (std::size_t at = 0; at + KeyDetectionEngine::hop <= signal.size(); at += KeyDetectionEngine::hop) {
      clock.advance(runtime::fromSeconds(KeyDetectionEngine::hop / kRate));
      feed(std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(at),
                              signal.begin() + static_cast<std::ptrdiff_t>(at + KeyDetectionEngine::hop)));
    }
  }
  std::vector<float> tone(std::size_t count) { return testing::sine(440, kRate, count); }
};

TEST_F(KeyDetectionEngineTest, CutsFramesOf4096WithAHopOf2048) {
  feed(tone(4095));
  EXPECT_EQ(engine->analysisCounts().analysedFrames, 0u);
  EXPECT_EQ(engine->analysisCounts().pendingSamples, 4095u);
  feed(tone(1));
  EXPECT_EQ(engine->analysisCounts().analysedFrames, 1u);
  EXPECT_EQ(engine->analysisCounts().pendingSamples, 2048u);

  engine->startDetection();  // empties the frame state, behind the work already queued
  feed(tone(10000));
  EXPECT_EQ(engine->analysisCounts().analysedFrames, 3u);
  EXPECT_EQ(engine->analysisCounts().pendingSamples, 3856u);
}

TEST_F(KeyDetectionEngineTest, LevelGateDropsFramesAtOrBelowItsBound) {
  const float gate = KeyDetectionEngine::kLevelGate;
  struct Case {
    const char* name;
    float level;
    std::size_t analysed;
  };
  const Case cases[] = {
      {"silence", 0.0f, 0},
      {"rms exactly at the gate", gate, 0},
      {"negative samples at the gate", -gate, 0},
      {"just above", std::nextafter(gate, 1.0f), 1},
      {"not a number", std::nanf(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->startDetection();
    feed(std::vector<float>(4096, c.level));
    EXPECT_EQ(engine->analysisCounts().analysedFrames, c.analysed);
  }
}

TEST_F(KeyDetectionEngineTest, EveryFifthFrameIsEvaluatedOverTheLastOneAndAHalfSeconds) {
  struct Case {
    double secondsBetweenFrames;
    std::size_t estimates;  // after five frames
    std::size_t history;    // frames newer than 3 s
  };
  const Case cases[] = {
      {0.0, 1, 5},
      {0.6, 1, 5},  // frames at 0.0 ... 2.4 s: 1.2, 1.8 and 2.4 lie within 1.5 s of the fifth
      {0.8, 0, 4},  // frames at 0.0 ... 3.2 s: only 2.4 and 3.2 do; the one at 0.0 is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondsBetweenFrames);
    delegate->results.clear();
    engine->startDetection();
    feed(tone(2048));
    for (int frame = 1; frame <= 5; ++frame) {
      if (frame > 1) clock.advance(runtime::fromSeconds(c.secondsBetweenFrames));
      feed(tone(2048));
      if (frame < 5) {
        EXPECT_TRUE(delegate->results.empty()) << "frame " << frame;
      }
    }
    EXPECT_EQ(delegate->results.size(), c.estimates);
    EXPECT_EQ(engine->analysisCounts().historyFrames, c.history);
    if (!delegate->results.empty()) {
      const KeyResult& r = delegate->results[0];
      EXPECT_EQ(r.source, KeySource::ai);
      EXPECT_EQ(r.timestamp, clock.now());
      // "r=<score> Δ=<margin>", two decimals each.
      double score = 0;
      double margin = 0;
      const std::string detail = r.detail.value_or("");
      ASSERT_EQ(std::sscanf(detail.c_str(), "r=%lf \xCE\x94=%lf", &score, &margin), 2) << detail;
      char expected[64];
      std::snprintf(expected, sizeof expected, "r=%.2f \xCE\x94=%.2f", score, margin);
      EXPECT_EQ(detail, expected);
      EXPECT_NEAR(score, r.confidence, 0.005);
    }
  }
}

// The estimate's detail keeps its decimal point when the process runs in a comma-decimal locale.
TEST_F(KeyDetectionEngineTest, TheEstimateDetailIsTheSameInACommaDecimalLocale) {
  testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active());
  engine->startDetection();
  feed(tone(2048));
  for (int frame = 1; frame <= 5; ++frame) {
    clock.advance(runtime::fromSeconds(0.1));
    feed(tone(2048));
  }
  ASSERT_EQ(delegate->results.size(), 1u);
  // "r=<score> Δ=<margin>", each a number with a decimal point and two decimals.
  const std::string detail = delegate->results[0].detail.value_or("");
  const std::string separator = " Δ=";
  ASSERT_TRUE(detail.starts_with("r=")) << detail;
  const auto middle = detail.find(separator);
  ASSERT_NE(middle, std::string::npos) << detail;
  for (const std::string& number : {detail.substr(2, middle - 2), detail.substr(middle + separator.size())}) {
    SCOPED_TRACE(number);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    EXPECT_TRUE(error == std::errc() && end == number.data() + number.size());
    EXPECT_EQ(number.find('.') + 3, number.size());
  }
}

TEST_F(KeyDetectionEngineTest, PitchEstimateBiasesItsPitchClass) {
  KeyDetectionEngine::Chroma chroma{};
  chroma[0] = 0.5;  // C
  chroma[7] = 0.5;  // G
  struct Case {
    const char* name;
    KeyDetectionEngine::Chroma chroma;
    std::optional<double> f0;
    KeyDetectionEngine::Chroma expected;
  };
  const Case cases[] = {
      {"440 Hz adds 0.1 at A", chroma, 440.0, {0.45, 0, 0, 0, 0, 0, 0, 0.45, 0, 0.1, 0, 0}},
      {"466 Hz is B flat", chroma, 466.16, {0.45, 0, 0, 0, 0, 0, 0, 0.45, 0, 0, 0.1, 0}},
      {"a low C", chroma, 65.41, {0.55, 0, 0, 0, 0, 0, 0, 0.45, 0, 0, 0, 0}},
      {"no estimate: unchanged", chroma, std::nullopt, chroma},
      {"silence with a pitch", {}, 440.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"an unnormalised vector is normalised", {2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, std::nullopt, chroma},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = KeyDetectionEngine::applyPitchBias(c.chroma, c.f0);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-12) << i;
  }
}

TEST_F(KeyDetectionEngineTest, BandReachesTheAnalysis) {
  // Noise has no pitch, and no note has a harmonic between 430 and 439.99 Hz: with that band every
  // frame is silent to the analysis and the estimate is C major with confidence 0.
  EXPECT_EQ(engine->band(), (KeyDetectionEngine::AnalysisBand{60, 500}));
  const auto hiss = testing::noise(4096 + 4 * 2048, 0.3);
  engine->setBand({430, 439.99});
  feed(hiss);
  ASSERT_EQ(delegate->results.size(), 1u);
  EXPECT_EQ(delegate->results[0].key, (KeySignature{PitchClass::C, KeyMode::major}));
  EXPECT_EQ(delegate->results[0].confidence, 0.0);

  engine->setBand({60, 500});
  engine->startDetection();
  feed(hiss);
  ASSERT_EQ(delegate->results.size(), 2u);
  EXPECT_GT(delegate->results[1].confidence, 0.0);
}

TEST_F(KeyDetectionEngineTest, StartReportsEveryStateAndPicksTheSourceOfTheMode) {
  engine->startDetection();
  main.runPending();
  EXPECT_EQ(delegate->states, (std::vector{DetectorState::idle, DetectorState::starting, DetectorState::running}));
  EXPECT_EQ(engine->state(), DetectorState::running);

  engine->setMode(DetectionMode::player);  // unchanged: nothing happens
  main.runPending();
  EXPECT_EQ(delegate->states.size(), 3u);
  EXPECT_EQ(captures.sources(), std::vector{CaptureSource::systemAudio});

  engine->setMode(DetectionMode::liveAI);
  main.runPending();
  EXPECT_EQ(delegate->states.size(), 6u);
  EXPECT_EQ(captures.sources(), (std::vector{CaptureSource::systemAudio, CaptureSource::microphone}));
  EXPECT_EQ(captures.records[0]->stops, 1);
  EXPECT_TRUE(captures.records[0]->destroyed);
  EXPECT_EQ(captures.records[1]->starts, 1);

  engine->pauseDetection();
  main.runPending();
  EXPECT_EQ(delegate->states.back(), DetectorState::paused);
  EXPECT_EQ(captures.records[1]->stops, 1);
  EXPECT_FALSE(captures.records[1]->destroyed) << "a paused engine keeps its source";

  engine->stopDetection();
  main.runPending();
  EXPECT_EQ(delegate->states.back(), DetectorState::idle);
  EXPECT_TRUE(captures.records[1]->destroyed);
}

TEST_F(KeyDetectionEngineTest, SystemAudioFailureFallsBackOnceToTheLoopBackInput) {
  captures.startErrors[CaptureSource::systemAudio] = "system audio failed";
  engine->startDetection();
  main.runPending();
  EXPECT_EQ(delegate->messages, (std::vector<std::string>{"system audio failed", KeyDetectionEngine::kFallbackNotice}));
  EXPECT_EQ(captures.sources(), (std::vector{CaptureSource::systemAudio, CaptureSource::systemInput}));
  EXPECT_EQ(captures.records[1]->starts, 1);
  EXPECT_EQ(engine->state(), DetectorState::running);

  // The loop-back input's own error only produces its message.
  captures.latest().fail("loop-back failed");
  main.runPending();
  EXPECT_EQ(delegate->messages.back(), "loop-back failed");
  EXPECT_EQ(delegate->messages.size(), 3u);
  EXPECT_EQ(captures.records.size(), 2u);

  // A new start allows one new fall-back.
  engine->startDetection();
  main.runPending();
  EXPECT_EQ(delegate->messages.size(), 5u);
  EXPECT_EQ(captures.sources().back(), CaptureSource::systemInput);
}

TEST_F(KeyDetectionEngineTest, OnlyTheRunningPlayerCaptureFallsBack) {
  // A microphone error is only a message.
  makeEngine(DetectionMode::liveAI);
  captures.startErrors[CaptureSource::microphone] = "no microphone";
  engine->startDetection();
  main.runPending();
  EXPECT_EQ(delegate->messages, std::vector<std::string>{"no microphone"});
  EXPECT_EQ(captures.records.size(), 1u);

  // An error still on its way when the user paused is shown, but starts no other capture.
  makeEngine(DetectionMode::player);
  delegate->messages.clear();
  engine->startDetection();
  captures.latest().fail("stream ended");
  engine->pauseDetection();
  main.runPending();
  EXPECT_EQ(delegate->messages, std::vector<std::string>{"stream ended"});
  EXPECT_EQ(captures.sources().back(), CaptureSource::systemAudio);
}

// The sound server goes away under the capture and comes back: the engine says so once, keeps the
// source its mode asks for (no fall-back), makes a new one of the same kind after growing pauses
// (leaving one alone while it may still be starting), and says so again once audio arrives.
TEST_F(KeyDetectionEngineTest, ALostCaptureIsTriedAgainOnTheSameSourceUntilAudioArrives) {
  using std::chrono::milliseconds;
  struct Case {
    DetectionMode mode;
    CaptureSource source;
  };
  for (const Case c : {Case{DetectionMode::player, CaptureSource::systemAudio},
                       Case{DetectionMode::liveAI, CaptureSource::microphone}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    makeEngine(c.mode);
    captures.records.clear();
    delegate->messages.clear();
    engine->startDetection();
    main.runPending();
    delegate->states.clear();

    captures.latest().lose("server gone");
    main.runPending();
    EXPECT_EQ(delegate->messages, std::vector<std::string>{"server gone"});
    EXPECT_TRUE(delegate->states.empty());
    EXPECT_EQ(engine->state(), DetectorState::running);
    EXPECT_EQ(captures.records[0]->stops, 1);

    // Still gone: the next source is lost at once, without another message.
    main.advance(milliseconds(499));
    EXPECT_EQ(captures.records.size(), 1u);
    main.advance(milliseconds(1));
    ASSERT_EQ(captures.records.size(), 2u);
    captures.latest().lose("server gone");
    main.runPending();
    // Back: the third source starts slowly and is not replaced while it may still deliver.
    main.advance(milliseconds(1000));
    ASSERT_EQ(captures.records.size(), 3u);
    main.advance(milliseconds(2000 + 4000));
    EXPECT_EQ(captures.records.size(), 3u);
    captures.latest().deliver(tone(2048), kRate);
    main.runPending();
    EXPECT_EQ(delegate->messages,
              (std::vector<std::string>{"server gone", KeyDetectionEngine::kRecoveredNotice}));
    EXPECT_TRUE(delegate->states.empty());

    main.advance(std::chrono::seconds(60));
    EXPECT_EQ(captures.sources(), std::vector<CaptureSource>(3, c.source));
  }
}

TEST_F(KeyDetectionEngineTest, APauseWhileTheCaptureIsLostEndsTheAttempts) {
  engine->startDetection();
  captures.latest().lose("server gone");
  main.runPending();
  engine->pauseDetection();
  main.advance(std::chrono::seconds(60));
  EXPECT_EQ(captures.records.size(), 1u);

  engine->resumeDetection();
  main.runPending();
  EXPECT_EQ(captures.records.size(), 2u);
  EXPECT_EQ(engine->state(), DetectorState::running);
}

TEST_F(KeyDetectionEngineTest, WorkQueuedBeforeAPauseStillReachesTheDelegate) {
  engine->startDetection();
  engine->consume(tone(4096 + 4 * 2048), kRate);
  engine->pauseDetection();
  engine->waitForAnalysis();
  main.runPending();
  EXPECT_EQ(delegate->states.back(), DetectorState::paused);
  EXPECT_EQ(delegate->results.size(), 1u);
}

TEST_F(KeyDetectionEngineTest, ReportsToGoneReceiversAreDropped) {
  engine->startDetection();
  feed(tone(4096 + 4 * 2048));  // one estimate posted and delivered
  engine->consume(tone(5 * 2048), kRate);
  engine->waitForAnalysis();  // a second estimate waits on the main queue
  const std::size_t delivered = delegate->results.size();
  delegate.reset();
  main.runPending();  // delegate gone: dropped
  EXPECT_EQ(delivered, 1u);

  engine->consume(tone(5 * 2048), kRate);
  engine->startDetection();
  engine->waitForAnalysis();
  engine.reset();  // engine gone with its reports still queued
  EXPECT_GT(main.pendingCount(), 0u);
  main.runPending();
}

TEST_F(KeyDetectionEngineTest, EstimatesSettleOnTheKeyOfAChordProgression) {
  // Major I IV V I progressions are what this profile matching finds reliably; minor ones with a
  // major dominant come out as the parallel major, and pure sine triads drift to relative keys.
  struct Case {
    const char* name;
    std::vector<std::vector<int>> chords;  // MIDI notes
    KeySignature expected;
  };
  const std::vector<Case> cases = {
      {"I IV V I in G major", {{55, 59, 62}, {60, 64, 67}, {62, 66, 69}, {55, 59, 62}}, {PitchClass::G, KeyMode::major}},
      {"I IV V I in F major", {{53, 57, 60}, {58, 62, 65}, {60, 64, 67}, {53, 57, 60}}, {PitchClass::F, KeyMode::major}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->results.clear();
    engine->startDetection();
    play(testing::progression(c.chords, 4, kRate));
    std::map<std::string, int> counts;
    for (const auto& r : delegate->results) ++counts[r.key.id()];
    std::string summary;
    for (const auto& [k, n] : counts) summary += k + "=" + std::to_string(n) + " ";
    ASSERT_GT(delegate->results.size(), 20u);
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(best->first, c.expected.id()) << summary;
    EXPECT_EQ(delegate->results.back().key, c.expected) << summary;
  }
}

TEST_F(KeyDetectionEngineTest, CaptureThreadToAnalysisQueueToMainQueue) {
  // Blocks arrive on a capture thread while the main thread keeps changing the band.
  engine->startDetection();
  testing::FakeAudioCapture& source = captures.latest();
  const auto block = tone(4096);
  std::thread capture([&] {
    for (int i = 0; i < 24; ++i) source.deliver(block, kRate);
  });
  for (int i = 0; i < 200; ++i) engine->setBand({60.0 + i % 7, 500.0 - i % 5});
  capture.join();
  EXPECT_TRUE(main.runUntil([&] { return delegate->results.size() >= 9; }));
  EXPECT_EQ(engine->analysisCounts().analysedFrames, 47u);
}

}  // namespace
}  // namespace kadenzo
