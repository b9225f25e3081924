#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace kadenzo {

// Turns one frame of mono audio into a 12-value chroma vector (energy per pitch class, C = 0 to
// B = 11) from a Hann-windowed 4096-point FFT: for every MIDI note 24 to 96 it sums the spectral
// peaks of the first four harmonics that lie inside the analysis band, square-root compresses the
// twelve sums and normalises them to sum 1.
//
// The FFT plan and the window are made once at creation; each call reuses them. Samples, window
// and power spectrum are single precision; frequencies, sums and the result are double.
//
// Threads: one analyzer is used by one thread at a time (it owns its work buffers). Creating and
// destroying analyzers is safe from any thread.
class FFTChromaAnalyzer {
 public:
  static constexpr std::size_t fftSize = 4096;
  static constexpr std::size_t half = 2048;
  static constexpr unsigned log2n = 12;
  static constexpr double compressionExponent = 0.5;

  using Chroma = std::array<double, 12>;

  // The band actually analysed after the edges are made sane: at least 10 Hz wide, never below
  // 20 Hz. Both edges count as inside.
  struct Band {
    double lowHz;
    double highHz;
    friend bool operator==(const Band&, const Band&) = default;
  };
  [[nodiscard]] static Band effectiveBand(double bandLowHz, double bandHighHz);

  // None when the FFT plan cannot be made.
  [[nodiscard]] static std::unique_ptr<FFTChromaAnalyzer> create();
  ~FFTChromaAnalyzer();
  FFTChromaAnalyzer(const FFTChromaAnalyzer&) = delete;
  FFTChromaAnalyzer& operator=(const FFTChromaAnalyzer&) = delete;

  // The chroma of `frame` (its first 4096 samples; a shorter frame is padded with zeros).
  // A silent frame gives twelve zeros. A sample rate that is not a positive finite number gives
  // twelve zeros as well.
  [[nodiscard]] Chroma chroma(std::span<const float> frame, double sampleRateHz, double bandLowHz,
                              double bandHighHz);

 private:
  struct Plan;
  explicit FFTChromaAnalyzer(std::unique_ptr<Plan> plan);

  std::unique_ptr<Plan> plan_;  // owns the FFT plan and its aligned buffers
  std::array<float, fftSize> window_{};
};

}  // namespace kadenzo
