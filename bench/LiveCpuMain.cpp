// kadenzo-live-cpu SECONDS
//
// Runs the detection engine on live system audio (the monitor of the default output of the
// PulseAudio / PipeWire server this process reaches) for SECONDS of wall time and reports the CPU
// time of each thread as a share of one core: the engine's own threads (capture and analysis)
// and, apart from them, the plain headless main loop that stands in for the application's.
// detection-live-cpu.sh runs it against a private server that plays a corpus piece.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "detection/KeyDetectionEngine.h"
#include "platform/linux/PulseCaptureFactory.h"
#include "runtime/EventLoop.h"

namespace {

using namespace kadenzo;

class Counter final : public KeyDetectorDelegate {
 public:
  int estimates = 0;
  void keyDetectorDidChangeState(KeyDetectorProtocol&, DetectorState) override {}
  void keyDetectorDidUpdateIdentity(KeyDetectorProtocol&, const SongIdentity&) override {}
  void keyDetectorDidDetect(KeyDetectorProtocol&, const KeyResult&) override { ++estimates; }
  void keyDetectorDidEmitMessage(KeyDetectorProtocol&, const std::string& message) override {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
};

// CPU seconds (user + system) of every thread of this process, by thread name; the main thread
// is named "main".
std::map<std::string, double> threadCpuSeconds() {
  std::map<std::string, double> out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = entry.path().filename() == self ? "main" : stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    out[name] += (utime + stime) / tick;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: kadenzo-live-cpu SECONDS\n");
    return 2;
  }
  runtime::EventLoop loop;
  runtime::SystemClock clock;
  auto counter = std::make_shared<Counter>();
  auto engine = KeyDetectionEngine::create(DetectionMode::player, loop, clock, pulseCaptureFactory());
  engine->setDelegate(counter);

  const auto before = threadCpuSeconds();
  const auto began = std::chrono::steady_clock::now();
  engine->startDetection();
  loop.runFor(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
  // Read before stopping: the capture thread ends with the stop.
  const auto after = threadCpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  engine->stopDetection();

  std::printf("estimates\t%d over %.1f s\n", counter->estimates, wall);
  double engineCpu = 0;
  for (const auto& [name, cpu] : after) {
    const auto was = before.find(name);
    const double used = cpu - (was == before.end() ? 0.0 : was->second);
    std::printf("thread %s\t%.2f %% of one core\n", name.c_str(), 100.0 * used / wall);
    if (name != "main") engineCpu += used;
  }
  std::printf("engine (capture + analysis)\t%.2f %% of one core\n", 100.0 * engineCpu / wall);
  return counter->estimates > 0 ? 0 : 1;
}
