/*
 * Checks how MonitorCapture turns raw audio blocks into mono samples and how it words failures.
 * Each extraction case pairs a stream format with a list of byte buffers, and extractMono either
 * returns samples with their rate or nothing. The text tests pin startFailureText first, then use
 * it to build the expectations for failureText.
 */
#include "platform/linux/MonitorCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kadenzo {
namespace {

using Format = MonitorCapture::StreamFormat;
using Raw = MonitorCapture::RawBuffer;

template <class T>
Raw raw(const std::vector<T>& v) {
  // The size is in bytes, not samples: four floats give 16. The vectors passed in are named locals
  // of the test, so their storage outlasts the calls that read it.
  return Raw{v.data(), v.size() * sizeof(T)};
}

TEST(MonitorCaptureTest, ExtractsTheMeanOfAllChannelsInBothLayouts) {
  const std::vector<float> left(4, 1.0f);
  const std::vector<float> right(4, 0.0f);
  const std::vector<float> interleaved = {1, 0, 1, 0, 1, 0, 1, 0};
  // Two stereo frames, each averaging 16384 and -16384 to 0.
  const std::vector<std::int16_t> opposite = {16384, -16384, 16384, -16384};
  const std::vector<std::int16_t> half = {16384, 16384};

  const std::vector<Raw> planar = {raw(left), raw(right)};
  // The null buffer still claims 16 bytes, as a real channel of four floats would. The mean is
  // then taken over the left channel alone, 1 / 1 = 1; counting the missing one as silence would
  // give 0.5.
  const std::vector<Raw> planarMissingRight = {raw(left), Raw{nullptr, 16}};
  const std::vector<Raw> single = {raw(interleaved)};
  const std::vector<Raw> int16 = {raw(opposite)};
  const std::vector<Raw> int16Mono = {raw(half)};

  struct Case {
    const char* name;
    // The initializers below give, in order, the sample rate, float or integer, one buffer per
    // channel or interleaved, the channel count and the bits per sample.
    Format format;
    const std::vector<Raw>* buffers;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"float, one buffer per channel", {48000, true, true, 2, 32}, &planar, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"float, interleaved", {48000, true, false, 2, 32}, &single, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"16-bit interleaved opposite channels", {48000, false, false, 2, 16}, &int16, {0.0f, 0.0f}},
      {"16-bit mono scaled by 2^-15", {44100, false, false, 1, 16}, &int16Mono, {0.5f, 0.5f}},
      {"a channel without data is not counted", {48000, true, true, 2, 32}, &planarMissingRight,
       {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mono = MonitorCapture::extractMono({c.format, *c.buffers});
    ASSERT_TRUE(mono.has_value());
    // Exact comparison works because 0, 0.5 and 1 have exact float forms; 16384 / 32768 is exactly
    // 0.5.
    EXPECT_EQ(mono->first, c.expected);
    EXPECT_EQ(mono->second, c.format.sampleRateHz);
  }
}

TEST(MonitorCaptureTest, SkipsBlocksInOtherForms) {
  // 48 bytes hold whole stereo frames in each rejected format: 8 at 24 bits, 3 at 64 and 12 at 16.
  // Those cases therefore fail on the sample form, not on the size.
  const std::vector<std::uint8_t> bytes(48, 0);
  const std::vector<Raw> buffers = {Raw{bytes.data(), bytes.size()}};
  // One byte short of a stereo float frame, which takes 2 * 4 = 8.
  const std::vector<Raw> tiny = {Raw{bytes.data(), 7}};
  const std::vector<Raw> none;
  struct Case {
    const char* name;
    std::optional<Format> format;
    const std::vector<Raw>* buffers;
  };
  const std::vector<Case> cases = {
      {"24-bit integer", Format{48000, false, false, 2, 24}, &buffers},
      {"64-bit float", Format{48000, true, false, 2, 64}, &buffers},
      {"16-bit float", Format{48000, true, false, 2, 16}, &buffers},
      {"smaller than one frame", Format{48000, true, false, 2, 32}, &tiny},
      {"no buffer", Format{48000, true, false, 2, 32}, &none},
      {"no format", std::nullopt, &buffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(MonitorCapture::extractMono({c.format, *c.buffers}).has_value());
  }
}

TEST(MonitorCaptureTest, StartFailureTextNamesTheServiceAndTheAlternative) {
  const std::string text = MonitorCapture::startFailureText("Connection refused");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // Together with the suffix check below it leaves the wording in between free to change.
  EXPECT_EQ(text.rfind("PulseAudio 监视源捕获启动失败：Connection refused。", 0), 0u) << text;
  EXPECT_TRUE(std::string_view(text).ends_with("或切换到回环虚拟声卡捕获。")) << text;
}

// Only a missing monitor has the fixed description; every other failure keeps the server's own.
TEST(MonitorCaptureTest, FailureTextsKeepTheServersReasonExceptForAMissingMonitor) {
  using Failure = platform::PulseRecorder::Failure;
  // An interruption has its own prefix and does not go through startFailureText, unlike the other
  // three failures.
  const struct {
    Failure failure;
    std::string description;
    std::string expected;
  } cases[] = {
      {Failure::noSource, "No such entity", MonitorCapture::startFailureText(MonitorCapture::kNoMonitorText)},
      {Failure::startFailed, "Access denied", MonitorCapture::startFailureText("Access denied")},
      {Failure::unreachable, "Connection refused", MonitorCapture::startFailureText("Connection refused")},
      {Failure::interrupted, "Connection terminated", "系统音频流中断：Connection terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(MonitorCapture::failureText(c.failure, c.description), c.expected);
  }
}

}  // namespace
}  // namespace kadenzo
