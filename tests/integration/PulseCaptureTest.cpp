#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>

#include "detection/KeyDetectionEngine.h"
#include "platform/linux/MicrophoneCapture.h"
#include "platform/linux/MonitorCapture.h"
#include "platform/linux/PulseCaptureFactory.h"
#include "runtime/EventLoop.h"
#include "support/PulseServer.h"
#include "support/RecordingDetectorDelegate.h"
#include "support/ServiceProcess.h"
#include "support/Signals.h"
#include "support/TempDir.h"
#include "support/TestKeys.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

// The piece played: its first 20 seconds give a clear majority key to the analysis.
constexpr const char* kPiece = "mma__aria_barb";
constexpr int kSeconds = 20;

std::string mostFrequent(const std::map<std::string, int>& counts) {
  std::string best;
  int n = -1;
  for (const auto& [key, count] : counts) {
    if (count > n) {
      best = key;
      n = count;
    }
  }
  return best;
}

std::string describe(const std::map<std::string, int>& counts) {
  std::string out;
  for (const auto& [key, count] : counts) out += key + "=" + std::to_string(count) + " ";
  return out;
}

// Key counts of the offline tool's lines "seconds<TAB>key<TAB>confidence".
std::map<std::string, int> offlineKeys(const std::string& output) {
  std::map<std::string, int> counts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find('\t');
    const auto second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    ++counts[line.substr(first + 1, second - first - 1)];
  }
  return counts;
}

// True once the server lists a recording stream (our capture is connected).
bool captureConnected(const PulseServer& server) {
  const auto r = runCommand({"pactl", "list", "short", "source-outputs"}, server.clientEnvironment(), 3000ms);
  return r.exitCode == 0 && !r.output.empty();
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  TempDir folder{"kadenzo-capture"};
  runtime::EventLoop loop;
  runtime::SystemClock clock;
  std::shared_ptr<RecordingDetectorDelegate> delegate = std::make_shared<RecordingDetectorDelegate>();
};

TEST_F(PulseCaptureTest, LiveEstimatesFromTheMonitorAgreeWithTheOfflineTool) {
  std::string error;
  const auto wav = renderCorpusPiece(kPiece, kSeconds, &error);
  ASSERT_TRUE(wav) << error;
  const auto offline = runCommand({KADENZO_ANALYZE_TOOL, wav->string()}, {}, 60000ms);
  ASSERT_EQ(offline.exitCode, 0) << offline.output;
  const auto offlineCounts = offlineKeys(offline.output);
  ASSERT_FALSE(offlineCounts.empty()) << offline.output;

  auto server = PulseServer::start(&error);
  ASSERT_TRUE(server) << error;
  PulseClientEnvironment client(server->address(), folder.path() / "client");

  auto engine = KeyDetectionEngine::create(DetectionMode::player, loop, clock, pulseCaptureFactory());
  engine->setDelegate(delegate);
  engine->startDetection();
  ASSERT_TRUE(waitUntil([&] { return captureConnected(*server); }, 10000ms, 50ms)) << server->logText();

  ServiceProcess::Options play;
  play.argv = {"paplay", "--device=" + std::string(PulseServer::kSinkName), wav->string()};
  play.environment = server->clientEnvironment();
  play.logFile = folder.path() / "paplay.log";
  auto player = ServiceProcess::start(play, &error);
  ASSERT_TRUE(player) << error;
  ASSERT_TRUE(loop.runUntil([&] { return !player->isRunning(); }, std::chrono::seconds(kSeconds + 30)))
      << "paplay did not finish";
  EXPECT_EQ(player->exitStatus().value_or(-1), 0) << player->logText();
  // What the sink played last still has to come round through the monitor.
  loop.runFor(1500ms);
  engine->stopDetection();

  EXPECT_TRUE(delegate->messages.empty()) << delegate->messages.front();
  std::map<std::string, int> liveCounts;
  for (const auto& r : delegate->results) ++liveCounts[r.key.id()];
  RecordProperty("live", describe(liveCounts));
  RecordProperty("offline", describe(offlineCounts));
  // Five frames per estimate, a frame per 2048 samples: about 90 estimates for 20 s of music.
  EXPECT_GT(delegate->results.size(), 60u) << describe(liveCounts);
  EXPECT_EQ(mostFrequent(liveCounts), mostFrequent(offlineCounts))
      << "live: " << describe(liveCounts) << " offline: " << describe(offlineCounts);
}

TEST_F(PulseCaptureTest, DefaultInputDeliversMonoBlocksAtTheSourceRate) {
  std::string error;
  auto server = PulseServer::start(&error);
  ASSERT_TRUE(server) << error;
  PulseClientEnvironment client(server->address(), folder.path() / "client");

  // The server's default input is the null sink's monitor (48 kHz stereo), as a user's loop-back
  // set-up would be; it runs on the sink's clock even when nothing plays.
  SystemInputCapture capture;
  std::atomic<int> blocks{0};
  std::atomic<std::size_t> lastSize{0};
  std::atomic<double> lastRate{0};
  std::vector<std::string> errors;
  capture.onSamples = [&](std::vector<float> samples, double rate) {
    lastSize = samples.size();
    lastRate = rate;
    ++blocks;
  };
  capture.onError = [&](const std::string& text) { errors.push_back(text); };
  capture.start();
  EXPECT_TRUE(waitUntil([&] { return blocks.load() >= 2; }, 10000ms)) << server->logText();
  capture.stop();
  const int delivered = blocks.load();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(lastSize.load(), 4096u);
  EXPECT_EQ(lastRate.load(), 48000.0);
  EXPECT_FALSE(waitUntil([&] { return blocks.load() != delivered; }, 300ms)) << "nothing after stop()";
}

// The server going away in the middle of a capture ends it with an error through onError (the
// detection engine shows it to the user and applies its fall-back rules), never silently. The
// default input (the same capture serves it as the microphone and as the loop-back input) and the
// monitor, each on a server of its own: one capture thread at a time, as in the application.
TEST_F(PulseCaptureTest, AServerThatGoesAwayMidCaptureIsReportedThroughOnError) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<AudioCapturing>()> make;
    std::string textStart;
  };
  const std::vector<Case> cases = {
      {"the default input", [] { return std::make_unique<MicrophoneCapture>(); },
       std::string(MicrophoneCapture::kMicrophoneLabel) + MicrophoneCapture::kInterruptedText},
      {"the monitor of the output", [] { return std::make_unique<MonitorCapture>(); },
       MonitorCapture::kInterruptedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto server = PulseServer::start(&error);
    ASSERT_TRUE(server) << error;
    PulseClientEnvironment client(server->address(), folder.path() / "client");

    auto capture = c.make();
    std::atomic<int> blocks{0};
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    capture->onSamples = [&](std::vector<float>, double) { ++blocks; };
    capture->onError = [&](const std::string& text) {
      std::lock_guard lock(errorsMutex);
      errors.push_back(text);
    };
    const auto errorCount = [&] {
      std::lock_guard lock(errorsMutex);
      return errors.size();
    };
    capture->start();
    ASSERT_TRUE(waitUntil([&] { return blocks.load() >= 1; }, 10000ms)) << server->logText();

    server.reset();  // stopped by its pid
    EXPECT_TRUE(waitUntil([&] { return errorCount() >= 1; }, 10000ms)) << "no report of the lost server";
    capture->stop();
    std::lock_guard lock(errorsMutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(c.textStart)) << errors[0];
    EXPECT_GT(errors[0].size(), c.textStart.size()) << "the server's description follows";
  }
}

TEST_F(PulseCaptureTest, AServerWithoutDevicesHasNoMonitorAndNoInputFormat) {
  std::string error;
  auto server = PulseServer::start(&error, false);
  ASSERT_TRUE(server) << error;
  PulseClientEnvironment client(server->address(), folder.path() / "client");

  auto engine = KeyDetectionEngine::create(DetectionMode::player, loop, clock, pulseCaptureFactory());
  engine->setDelegate(delegate);
  engine->startDetection();
  ASSERT_TRUE(loop.runUntil([&] { return delegate->messages.size() >= 3; }, 10s));
  EXPECT_EQ(delegate->messages,
            (std::vector<std::string>{MonitorCapture::startFailureText(MonitorCapture::kNoMonitorText),
                                      KeyDetectionEngine::kFallbackNotice,
                                      std::string(SystemInputCapture::kSystemInputLabel) +
                                          MicrophoneCapture::kFormatErrorText}));
  engine->stopDetection();
}

// No server to reach is a loss of the sound service, not a fault of the source: the engine says why
// once and keeps trying the source its mode asks for, without the fall-back.
TEST_F(PulseCaptureTest, WithoutAServerTheEngineSaysWhyOnceAndKeepsTryingItsSource) {
  PulseClientEnvironment client("unix:" + (folder.path() / "no-server-here").string(), folder.path() / "client");

  auto engine = KeyDetectionEngine::create(DetectionMode::player, loop, clock, pulseCaptureFactory());
  engine->setDelegate(delegate);
  engine->startDetection();
  ASSERT_TRUE(loop.runUntil([&] { return !delegate->messages.empty(); }, 10s));
  loop.runFor(3s);  // a few attempts, silently

  ASSERT_EQ(delegate->messages.size(), 1u) << delegate->messages.back();
  RecordProperty("messages", delegate->messages[0]);
  const std::string_view first = delegate->messages[0];
  EXPECT_TRUE(first.starts_with("PulseAudio 监视源捕获启动失败：")) << first;
  EXPECT_TRUE(first.ends_with("或切换到回环虚拟声卡捕获。")) << first;
  EXPECT_EQ(engine->state(), DetectorState::running);

  // The microphone says so in its own words.
  engine->setMode(DetectionMode::liveAI);
  ASSERT_TRUE(loop.runUntil([&] { return delegate->messages.size() >= 2; }, 10s));
  loop.runFor(1s);
  ASSERT_EQ(delegate->messages.size(), 2u);
  EXPECT_TRUE(std::string_view(delegate->messages[1])
                  .starts_with(std::string(MicrophoneCapture::kMicrophoneLabel) + MicrophoneCapture::kStartErrorText))
      << delegate->messages[1];
  engine->stopDetection();
  EXPECT_EQ(engine->state(), DetectorState::idle);
}

// The server crashes under a running capture and starts again: the engine captures the same
// source of the new server by itself, in each mode.
TEST_F(PulseCaptureTest, AServerThatComesBackIsCapturedAgainWithoutHelp) {
  struct Case {
    DetectionMode mode;
    std::string lostText;
  };
  const std::vector<Case> cases = {
      {DetectionMode::player, MonitorCapture::kInterruptedText},
      {DetectionMode::liveAI, std::string(MicrophoneCapture::kMicrophoneLabel) + MicrophoneCapture::kInterruptedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)));
    std::string error;
    auto server = PulseServer::start(&error);
    ASSERT_TRUE(server) << error;
    PulseClientEnvironment client(server->address(), folder.path() / "client");
    delegate->messages.clear();
    auto engine = KeyDetectionEngine::create(c.mode, loop, clock, pulseCaptureFactory());
    engine->setDelegate(delegate);
    engine->startDetection();
    ASSERT_TRUE(loop.runUntil([&] { return captureConnected(*server); }, 10s)) << server->logText();

    server->kill();
    ASSERT_TRUE(loop.runUntil([&] { return !delegate->messages.empty(); }, 10s));
    EXPECT_TRUE(delegate->messages[0].starts_with(c.lostText)) << delegate->messages[0];

    ASSERT_TRUE(server->restart(&error)) << error;
    EXPECT_TRUE(loop.runUntil([&] { return delegate->messages.size() >= 2; }, 20s)) << server->logText();
    EXPECT_TRUE(captureConnected(*server));
    EXPECT_EQ(delegate->messages,
              (std::vector<std::string>{delegate->messages[0], KeyDetectionEngine::kRecoveredNotice}));
    engine->stopDetection();
  }
}

// A headset is plugged in while the capture runs: the default device changes, and the capture
// moves to it by itself and estimates the music played there. In 伴奏播放器 mode that is the
// monitor of the new default output; in AI 实时输入 mode the new default input.
TEST_F(PulseCaptureTest, TheCaptureFollowsAChangeOfTheDefaultDevice) {
  const std::string headset = "kadenzo_headset";
  const std::string headsetMonitor = headset + ".monitor";
  struct Case {
    DetectionMode mode;
    std::vector<std::string> change;
  };
  const std::vector<Case> cases = {
      {DetectionMode::player, {"set-default-sink", headset}},
      {DetectionMode::liveAI, {"set-default-source", headsetMonitor}},
  };
  // I IV V I in G major, three times over: 6 s of raw mono float samples at 48 kHz.
  const auto music = progression({{55, 59, 62}, {60, 64, 67}, {62, 66, 69}, {55, 59, 62}}, 3, 48000);
  const auto raw = folder.path() / "g-major.f32";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(music.data()), static_cast<std::streamsize>(music.size() * sizeof(float)));

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)));
    std::string error;
    auto server = PulseServer::start(&error);
    ASSERT_TRUE(server) << error;
    PulseClientEnvironment client(server->address(), folder.path() / "client");
    const auto headsetModule = server->addNullSink(headset, &error);
    ASSERT_TRUE(headsetModule) << error;
    delegate->messages.clear();
    delegate->results.clear();

    auto engine = KeyDetectionEngine::create(c.mode, loop, clock, pulseCaptureFactory());
    engine->setDelegate(delegate);
    engine->startDetection();
    const auto capturing = [&] {
      std::string names;
      for (const auto& name : server->recordingSources()) names += name + " ";
      return names;
    };
    const std::vector<std::string> onTheSpeakers{std::string(PulseServer::kSinkName) + ".monitor"};
    const std::vector<std::string> onTheHeadset{headsetMonitor};
    ASSERT_TRUE(loop.runUntil([&] { return server->recordingSources() == onTheSpeakers; }, 10s))
        << server->logText();

    ASSERT_TRUE(server->pactl(c.change, &error)) << error;
    EXPECT_TRUE(loop.runUntil([&] { return server->recordingSources() == onTheHeadset; }, 3s))
        << "capturing " << capturing();

    ServiceProcess::Options play;
    play.argv = {"pacat", "--playback", "--raw", "--device=" + headset, "--format=float32le", "--rate=48000",
                 "--channels=1", raw.string()};
    play.environment = server->clientEnvironment();
    play.logFile = folder.path() / "pacat.log";
    auto player = ServiceProcess::start(play, &error);
    ASSERT_TRUE(player) << error;
    ASSERT_TRUE(loop.runUntil([&] { return !player->isRunning(); }, 30s)) << "pacat did not finish";
    EXPECT_EQ(player->exitStatus().value_or(-1), 0) << player->logText();
    loop.runFor(1s);

    // Unplugged again: back to the speakers, without a word.
    ASSERT_TRUE(server->pactl({"unload-module", *headsetModule}, &error)) << error;
    EXPECT_TRUE(loop.runUntil([&] { return server->recordingSources() == onTheSpeakers; }, 3s))
        << "capturing " << capturing();
    engine->stopDetection();

    EXPECT_TRUE(delegate->messages.empty()) << delegate->messages.front();
    std::map<std::string, int> counts;
    for (const auto& r : delegate->results) ++counts[r.key.id()];
    // Five frames per estimate, a frame per 2048 samples: about 28 estimates for 6 s of music.
    EXPECT_GT(delegate->results.size(), 15u) << describe(counts);
    EXPECT_EQ(mostFrequent(counts), kGMajor.id()) << describe(counts);
  }
}

}  // namespace
}  // namespace kadenzo::testing
