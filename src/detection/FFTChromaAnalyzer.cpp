/*
 * Turns a frame of audio into twelve pitch-class weights that sum to 1, or to zeros when nothing
 * was measured. The frame is windowed and transformed, and each note then collects the power found
 * at its first harmonics within the band. create builds the FFT plan and its buffers once, and
 * chroma reuses them, so one analyzer must not run chroma on two threads at the same time.
 */
#include "detection/FFTChromaAnalyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace kadenzo {

namespace {

// FFTW's planner is not thread-safe: every plan is made and destroyed under this one lock.
// Executing a plan with new arrays needs no lock.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

constexpr int kLowestNote = 24;
constexpr int kHighestNote = 96;
constexpr int kHarmonics = 4;

}  // namespace

struct FFTChromaAnalyzer::Plan {
  float* input = nullptr;
  fftwf_complex* output = nullptr;
  fftwf_plan plan = nullptr;

  ~Plan() {
    std::lock_guard lock(plannerMutex());
    if (plan != nullptr) fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
  }
};

// Keeps the band at least 10 Hz wide and its lower edge at 20 Hz or above, even for swapped
// limits: 100 and 50 become 40 to 50, and 0 and 5 become 20 to 30.
FFTChromaAnalyzer::Band FFTChromaAnalyzer::effectiveBand(double bandLowHz, double bandHighHz) {
  const double lo = std::max(20.0, std::min(bandLowHz, bandHighHz - 10.0));
  const double hi = std::max(bandHighHz, lo + 10.0);
  return {lo, hi};
}

std::unique_ptr<FFTChromaAnalyzer> FFTChromaAnalyzer::create() {
  // Declared outside the locked block on purpose: on a failed return the lock is released before
  // the Plan destructor takes the same non-recursive mutex.
  auto plan = std::make_unique<Plan>();
  {
    std::lock_guard lock(plannerMutex());
    plan->input = fftwf_alloc_real(fftSize);
    plan->output = fftwf_alloc_complex(half + 1);
    if (plan->input == nullptr || plan->output == nullptr) return nullptr;
    plan->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(fftSize), plan->input, plan->output, FFTW_ESTIMATE);
    if (plan->plan == nullptr) return nullptr;
  }
  return std::unique_ptr<FFTChromaAnalyzer>(new FFTChromaAnalyzer(std::move(plan)));
}

FFTChromaAnalyzer::FFTChromaAnalyzer(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {
  // Hann window, w[n] = 0.5 (1 - cos(2 pi n / N)), periodic form.
  for (std::size_t n = 0; n < fftSize; ++n) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(fftSize);
    window_[n] = static_cast<float>(0.5 * (1.0 - std::cos(phase)));
  }
}

FFTChromaAnalyzer::~FFTChromaAnalyzer() = default;

FFTChromaAnalyzer::Chroma FFTChromaAnalyzer::chroma(std::span<const float> frame, double sampleRateHz,
                                                    double bandLowHz, double bandHighHz) {
  Chroma result{};
  if (!std::isfinite(sampleRateHz) || sampleRateHz <= 0) return result;

  float* in = plan_->input;
  const std::size_t used = std::min(frame.size(), fftSize);
  for (std::size_t n = 0; n < used; ++n) in[n] = frame[n] * window_[n];
  // A short frame is padded with zeros, which also wipes samples left from the previous call;
  // samples beyond fftSize are ignored.
  std::fill(in + used, in + fftSize, 0.0f);
  fftwf_execute_dft_r2c(plan_->plan, in, plan_->output);

  std::array<float, half> power{};  // power[k] for bins 1 ... 2047; bin 0 is never read
  for (std::size_t k = 1; k < half; ++k) {
    const float re = plan_->output[k][0];
    const float im = plan_->output[k][1];
    power[k] = re * re + im * im;
  }

  const Band band = effectiveBand(bandLowHz, bandHighHz);
  const double binWidth = sampleRateHz / static_cast<double>(fftSize);
  const auto lastBin = static_cast<long>(half - 1);
  for (int m = kLowestNote; m <= kHighestNote; ++m) {
    const double f = 440.0 * std::pow(2.0, static_cast<double>(m - 69) / 12.0);
    double noteSum = 0;
    for (int h = 1; h <= kHarmonics; ++h) {
      const double g = h * f;
      if (g < band.lowHz || g > band.highHz) continue;
      const long b = std::lround(g / binWidth);
      if (b < 1 || b > lastBin) continue;
      float peak = 0;
      // A harmonic seldom falls on the centre of a bin, so the strongest of the nearest bin and
      // its two neighbours counts.
      for (long i = std::max(1L, b - 1); i <= std::min(b + 1, lastBin); ++i) {
        peak = std::max(peak, power[static_cast<std::size_t>(i)]);
      }
      // Higher harmonics weigh less: peaks of 8, 4 and 3 add 8 + 4/2 + 3/3 = 11. The sum is
      // credited to the note's own class, so note 69 (440 Hz) adds to class 9 even for its third
      // harmonic, which sounds as a different class.
      noteSum += static_cast<double>(peak) / h;
    }
    result[static_cast<std::size_t>(m % 12)] += noteSum;
  }

  double total = 0;
  for (double& c : result) {
    c = std::pow(std::max(c, 0.0), compressionExponent);
    total += c;
  }
  // Without any power in the band the total can be 0, and dividing by it would fill the result
  // with NaN.
  if (total > 0) {
    for (double& c : result) c /= total;
  }
  return result;
}

}  // namespace kadenzo
