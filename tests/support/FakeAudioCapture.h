#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detection/AudioCapturing.h"

namespace kadenzo::testing {

// What happened to one fake capture source; outlives the source itself.
struct FakeCaptureRecord {
  CaptureSource source;
  int starts = 0;
  int stops = 0;
  bool destroyed = false;
};

// A capture source that delivers what the test hands it. start() reports the scripted error text
// (synchronously, as a source may) or nothing.
class FakeAudioCapture final : public AudioCapturing {
 public:
  FakeAudioCapture(std::shared_ptr<FakeCaptureRecord> record, std::optional<std::string> startError)
      : record_(std::move(record)), startError_(std::move(startError)) {}
  ~FakeAudioCapture() override { record_->destroyed = true; }

  void start() override {
    ++record_->starts;
    if (startError_ && onError) onError(*startError_);
  }
  void stop() override { ++record_->stops; }

  // Hands a block to onSamples on the calling thread (the test's stand-in for the capture thread).
  void deliver(std::vector<float> samples, double sampleRateHz) {
    if (onSamples) onSamples(std::move(samples), sampleRateHz);
  }
  void fail(const std::string& text) {
    if (onError) onError(text);
  }
  // The audio service goes away under the source.
  void lose(const std::string& text) {
    if (onLost) onLost(text);
  }

 private:
  std::shared_ptr<FakeCaptureRecord> record_;
  std::optional<std::string> startError_;
};

// Makes fake sources for the detection engine and remembers each one.
class FakeCaptureFactory {
 public:
  // Sources of this kind report `text` when started.
  std::map<CaptureSource, std::string> startErrors;

  [[nodiscard]] CaptureFactory factory() {
    return [this](CaptureSource source) -> std::unique_ptr<AudioCapturing> {
      auto record = std::make_shared<FakeCaptureRecord>(FakeCaptureRecord{source});
      records.push_back(record);
      std::optional<std::string> error;
      if (auto it = startErrors.find(source); it != startErrors.end()) error = it->second;
      auto capture = std::make_unique<FakeAudioCapture>(record, error);
      latest_ = capture.get();
      return capture;
    };
  }

  // The source made last, while the engine still owns it.
  [[nodiscard]] FakeAudioCapture& latest() const { return *latest_; }
  [[nodiscard]] std::vector<CaptureSource> sources() const {
    std::vector<CaptureSource> out;
    for (const auto& r : records) out.push_back(r->source);
    return out;
  }

  std::vector<std::shared_ptr<FakeCaptureRecord>> records;

 private:
  FakeAudioCapture* latest_ = nullptr;
};

}  // namespace kadenzo::testing
