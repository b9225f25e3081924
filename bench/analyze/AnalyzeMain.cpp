// kadenzo-analyze [--stabilize] FILE
//
// Runs a WAV or FLAC file through the live key-detection path offline: the file is decoded with
// libsndfile at its own rate (nothing is resampled), mixed to mono like a captured buffer, and
// handed hop by hop to the detection engine's consume(), each hop as soon as the analysis queue has
// finished the previous one. Time is the sample position, not the wall clock.
//
// Output: one line per estimate, "seconds<TAB>key id<TAB>confidence" (three decimals each), then
// two lines starting with '#': the wall time and the real-time factor. With --stabilize every
// estimate also goes to a key stabilizer with the default configuration, silenced from time 0 as
// after a song change at the start; each lock it makes (the first and every switch) is printed
// after the estimate that caused it as "LOCK<TAB>seconds<TAB>key id".
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decision/KeyStabilizer.h"
#include "detection/AudioBufferConverter.h"
#include "detection/KeyDetectionEngine.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"

namespace {

using namespace kadenzo;

struct Options {
  std::string path;
  bool stabilize = false;
};

std::optional<Options> parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") return std::nullopt;
    if (arg == "--stabilize") {
      options.stabilize = true;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kadenzo-analyze: unknown option %s\n", arg.c_str());
      return std::nullopt;
    }
    if (!options.path.empty()) return std::nullopt;
    options.path = arg;
  }
  if (options.path.empty()) return std::nullopt;
  return options;
}

// Prints each estimate as it reaches the delegate (on the tool's main queue).
class EstimatePrinter final : public KeyDetectorDelegate {
 public:
  // `clock` is the tool's manual clock, on which wall and monotonic time move together.
  EstimatePrinter(const runtime::Clock& clock, bool stabilize)
      : start_(clock.now()), monotonicStart_(clock.monotonicNow()) {
    if (stabilize) {
      stabilizer_.emplace();
      stabilizer_->armSilence(std::nullopt, monotonicStart_);
    }
  }
  void keyDetectorDidChangeState(KeyDetectorProtocol&, DetectorState) override {}
  void keyDetectorDidUpdateIdentity(KeyDetectorProtocol&, const SongIdentity&) override {}
  void keyDetectorDidDetect(KeyDetectorProtocol&, const KeyResult& result) override {
    std::printf("%.3f\t%s\t%.3f\n", runtime::secondsBetween(start_, result.timestamp), result.key.id().c_str(),
                result.confidence);
    if (!stabilizer_) return;
    const runtime::MonotonicTime at = monotonicStart_ + (result.timestamp - start_);
    if (const auto lock = stabilizer_->push(result.key, result.confidence, at)) {
      std::printf("LOCK\t%.3f\t%s\n", runtime::secondsBetween(start_, result.timestamp), lock->key.id().c_str());
    }
  }
  void keyDetectorDidEmitMessage(KeyDetectorProtocol&, const std::string& message) override {
    std::fprintf(stderr, "%s\n", message.c_str());
  }

 private:
  runtime::TimePoint start_;
  runtime::MonotonicTime monotonicStart_;
  std::optional<KeyStabilizer> stabilizer_;
};

struct SoundFile {
  SNDFILE* handle = nullptr;
  SF_INFO info{};
  explicit SoundFile(const std::string& path) { handle = sf_open(path.c_str(), SFM_READ, &info); }
  ~SoundFile() {
    if (handle != nullptr) sf_close(handle);
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
};

int analyze(const Options& options) {
  SoundFile file(options.path);
  if (file.handle == nullptr) {
    std::fprintf(stderr, "kadenzo-analyze: cannot read %s: %s\n", options.path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  if (file.info.channels <= 0 || file.info.samplerate <= 0) {
    std::fprintf(stderr, "kadenzo-analyze: %s has no usable audio format\n", options.path.c_str());
    return 1;
  }
  const auto channels = static_cast<std::size_t>(file.info.channels);
  const double rate = file.info.samplerate;

  runtime::ManualClock clock;
  runtime::ManualMainQueue mainQueue(clock);
  const runtime::TimePoint start = clock.now();
  auto printer = std::make_shared<EstimatePrinter>(clock, options.stabilize);
  // No capture source: the file takes its place.
  auto engine = KeyDetectionEngine::create(DetectionMode::player, mainQueue, clock, {});
  engine->setDelegate(printer);

  const auto began = std::chrono::steady_clock::now();
  std::vector<float> interleaved(KeyDetectionEngine::hop * channels);
  std::uint64_t position = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file.handle, interleaved.data(), static_cast<sf_count_t>(KeyDetectionEngine::hop));
    if (got <= 0) break;
    PcmBuffer buffer;
    buffer.frameLength = static_cast<std::size_t>(got);
    buffer.channelCount = static_cast<std::uint32_t>(channels);
    buffer.sampleRateHz = rate;
    buffer.interleaved = true;
    buffer.floatSamples = std::span<const float>(interleaved.data(), buffer.frameLength * channels);
    auto mono = AudioBufferConverter::monoFloat(buffer);
    if (!mono) break;
    position += static_cast<std::uint64_t>(got);
    // Frames cut from this block end at its last sample.
    clock.advance(start + runtime::fromSeconds(static_cast<double>(position) / rate) - clock.now());
    engine->consume(std::move(mono->first), mono->second);
    engine->waitForAnalysis();
    mainQueue.runPending();
  }
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double audioSeconds = static_cast<double>(position) / rate;
  std::printf("# wall time\t%.3f s\n", wallSeconds);
  std::printf("# real-time factor\t%.1f\n", wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseArguments(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: kadenzo-analyze [--stabilize] FILE   (WAV or FLAC)\n");
    return 2;
  }
  return analyze(*options);
}
