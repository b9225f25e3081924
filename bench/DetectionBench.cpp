// Cost of the per-frame analysis: chroma (FFT and harmonic peaks), the pitch estimate on the
// decimated frame, and matching against the 24 key profiles. At 48 kHz a frame comes every 2048
// samples (42.7 ms); the whole analysis path should run at least 500 times faster than real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "detection/FFTChromaAnalyzer.h"
#include "detection/KeyDetectionEngine.h"
#include "detection/KeyProfileMatcher.h"
#include "detection/YINPitchEstimator.h"

namespace {

using namespace kadenzo;

constexpr double kRate = 48000;

// A C major chord of harmonic tones with a little noise: realistic work for every step.
std::vector<float> musicFrame() {
  std::vector<float> frame(4096);
  const double notes[] = {130.81, 261.63, 329.63, 392.0};
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    double v = 0;
    for (double f : notes) {
      for (int h = 1; h <= 4; ++h) v += 0.05 / h * std::sin(2 * std::numbers::pi * h * f * static_cast<double>(i) / kRate);
    }
    state = state * 1664525u + 1013904223u;
    v += 0.01 * (static_cast<double>(state) / 4294967295.0 - 0.5);
    frame[i] = static_cast<float>(v);
  }
  return frame;
}

void BM_Chroma(benchmark::State& state) {
  auto analyzer = FFTChromaAnalyzer::create();
  const auto frame = musicFrame();
  for (auto _ : state) benchmark::DoNotOptimize(analyzer->chroma(frame, kRate, 60, 500));
}
BENCHMARK(BM_Chroma);

void BM_PitchEstimate(benchmark::State& state) {
  const auto frame = musicFrame();
  std::vector<float> decimated(1024);
  for (std::size_t i = 0; i < decimated.size(); ++i) decimated[i] = frame[i * 4];
  for (auto _ : state) benchmark::DoNotOptimize(YINPitchEstimator::estimate(decimated, kRate / 4, 0.15f));
}
BENCHMARK(BM_PitchEstimate);

void BM_BestKey(benchmark::State& state) {
  auto analyzer = FFTChromaAnalyzer::create();
  const auto chroma = analyzer->chroma(musicFrame(), kRate, 60, 500);
  for (auto _ : state) benchmark::DoNotOptimize(KeyProfileMatcher::bestKey(chroma));
}
BENCHMARK(BM_BestKey);

// One whole frame as the engine analyses it; the counter reports how many times faster than real
// time (a frame per 2048 samples at 48 kHz) this runs on one core.
void BM_FrameAnalysis(benchmark::State& state) {
  auto analyzer = FFTChromaAnalyzer::create();
  const auto frame = musicFrame();
  std::vector<float> decimated(1024);
  for (auto _ : state) {
    const auto chroma = analyzer->chroma(frame, kRate, 60, 500);
    for (std::size_t i = 0; i < decimated.size(); ++i) decimated[i] = frame[i * 4];
    const auto f0 = YINPitchEstimator::estimate(decimated, kRate / 4, 0.15f);
    benchmark::DoNotOptimize(KeyProfileMatcher::bestKey(KeyDetectionEngine::applyPitchBias(chroma, f0)));
  }
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (2048.0 / kRate), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAnalysis);

}  // namespace

BENCHMARK_MAIN();
