// Start-up of the application against the floor of its toolkit, side by side in one run on a
// private Xvfb display with openbox: process start to the main window's first frame, resident
// memory once started, and CPU over 30 s of idling with the main window and the floating panel
// shown, in two states: waiting for a key (the source rings pulse while it analyses) and with a
// key locked (nothing animates).
//
//   kadenzo_shell_launch_bench [runs] [idle seconds]     (defaults 5 and 30)
//
// Both programs use the same platform (xcb) and scene graph (software unless QT_QUICK_BACKEND says
// otherwise). The app starts on an empty profile, with a private session bus, without JACK or a
// sound server (its MIDI and capture report their failure, as on a machine without them). For the
// locked key, a player on the session bus plays a song whose key the profile holds as a manual
// correction.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "models/KeySignature.h"
#include "models/SongIdentity.h"
#include "runtime/Clock.h"
#include "storage/KeyDatabase.h"
#include "support/BuildPaths.h"
#include "support/DBusSession.h"
#include "support/FakeMprisPlayer.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/XvfbSession.h"

namespace {

using namespace kadenzo::testing;
using Clock = std::chrono::steady_clock;

struct Sample {
  double firstFrameMs = 0;
  double residentMb = 0;
};

long pageKb() { return sysconf(_SC_PAGESIZE) / 1024; }

// Resident set of a process in MB (from /proc/<pid>/statm).
double residentMb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident * pageKb()) / 1024.0;
}

// User plus system CPU time of a process in seconds (from /proc/<pid>/stat).
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  // Fields after the command: state(0) … utime(11) stime(12).
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::stol(fields[11]) + std::stol(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Program {
  std::string name;
  std::string path;
  // Fills the new profile before the start (none: it stays empty).
  std::function<void(const std::filesystem::path& profile)> prepare;
};

// The song that the bench's player plays, and its key as the profile's manual correction.
const kadenzo::SongIdentity kLockedSong{"Bench Song", "Bench Artist", std::nullopt, std::nullopt};

void storeLockedKey(const std::filesystem::path& profile) {
  kadenzo::runtime::SystemClock clock;
  kadenzo::KeyDatabase database(profile / "data" / "kadenzo", clock);
  database.saveManual(kLockedSong, kadenzo::KeySignature{kadenzo::PitchClass::ASharp, kadenzo::KeyMode::minor});
}

// Starts `program`, waits for its first-frame line; returns the process (still running).
std::unique_ptr<ServiceProcess> launch(const Program& program, const XvfbSession& xvfb, const DBusSession& bus,
                                       const std::filesystem::path& profile, Sample& sample) {
  std::filesystem::remove_all(profile);
  std::filesystem::create_directories(profile / "config");
  std::filesystem::create_directories(profile / "data");
  std::filesystem::create_directories(profile / "runtime");
  std::filesystem::permissions(profile / "runtime", std::filesystem::perms::owner_all);
  if (program.prepare) program.prepare(profile);
  ServiceProcess::Options options;
  options.argv = {program.path};
  options.environment = {{"DISPLAY", xvfb.display()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                         {"XDG_CONFIG_HOME", (profile / "config").string()},
                         {"XDG_DATA_HOME", (profile / "data").string()},
                         {"XDG_RUNTIME_DIR", (profile / "runtime").string()},
                         {"PULSE_SERVER", "unix:" + (profile / "no-pulse").string()},
                         {"JACK_NO_START_SERVER", "1"}};
  if (const char* backend = std::getenv("QT_QUICK_BACKEND")) options.environment["QT_QUICK_BACKEND"] = backend;
  options.unsetEnvironment = {"QT_QPA_PLATFORM"};
  options.logFile = profile / "log.txt";
  const auto start = Clock::now();
  auto process = ServiceProcess::start(options);
  if (!process) return nullptr;
  const bool drawn = waitUntil([&] { return process->logText().find("main window drawn") != std::string::npos; },
                               std::chrono::seconds(30), std::chrono::milliseconds(2));
  if (!drawn) {
    std::fprintf(stderr, "%s: no first frame\n%s\n", program.name.c_str(), process->logText().c_str());
    return nullptr;
  }
  sample.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Settled: what it holds once started.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  sample.residentMb = residentMb(process->pid());
  return process;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const std::string appPath = std::string(KADENZO_BINARY_DIR) + "/src/app/kadenzo";
  const Program bare{"bare Qt Quick window", std::string(KADENZO_BINARY_DIR) + "/bench/kadenzo_bare_quick_window", {}};
  const Program app{"kadenzo, waiting", appPath, {}};
  const Program locked{"kadenzo, key locked", appPath, storeLockedKey};

  std::string error;
  auto xvfb = XvfbSession::start(&error);
  if (!xvfb || !xvfb->startWindowManager(&error)) {
    std::fprintf(stderr, "Xvfb/openbox: %s\n", error.c_str());
    return 1;
  }
  auto bus = DBusSession::start(&error);
  if (!bus) {
    std::fprintf(stderr, "D-Bus: %s\n", error.c_str());
    return 1;
  }
  // Plays the locked song all along; the app finds it only in the run that has its key.
  FakeMprisPlayer::Options playing;
  playing.name = "benchplayer";
  playing.metadata = {{"xesam:title", FakeMprisPlayer::Value{kLockedSong.title}},
                      {"xesam:artist", FakeMprisPlayer::Value{std::vector<std::string>{kLockedSong.artist}}}};
  playing.playbackStatus = FakeMprisPlayer::Value{std::string("Playing")};
  TempDir folder("kadenzo-launch-bench");

  constexpr int kPrograms = 3;
  std::vector<double> frame[kPrograms];
  std::vector<double> memory[kPrograms];
  double idlePercent[kPrograms] = {0, 0, 0};
  const Program* programs[kPrograms] = {&bare, &app, &locked};
  // Alternate the programs so that all see the same machine.
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < kPrograms; ++i) {
      // The player is there only for the locked key: without it the app would analyse the song.
      std::unique_ptr<FakeMprisPlayer> player;
      if (programs[i] == &locked && !(player = FakeMprisPlayer::start(bus->address(), playing, &error))) {
        std::fprintf(stderr, "player: %s\n", error.c_str());
        return 1;
      }
      Sample sample;
      auto process = launch(*programs[i], *xvfb, *bus, folder.path() / "profile", sample);
      if (!process) return 1;
      frame[i].push_back(sample.firstFrameMs);
      memory[i].push_back(sample.residentMb);
      std::printf("run %d  %-22s first frame %7.1f ms   resident %6.1f MB\n", run + 1, programs[i]->name.c_str(),
                  sample.firstFrameMs, sample.residentMb);
      if (run == runs - 1) {
        const double before = cpuSeconds(process->pid());
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        idlePercent[i] = 100.0 * (cpuSeconds(process->pid()) - before) / idleSeconds;
        std::printf("        %-22s idle CPU over %d s: %.2f %% of one core\n", programs[i]->name.c_str(),
                    idleSeconds, idlePercent[i]);
      }
      process->stop();
    }
  }

  const double frameRatio = median(frame[1]) / median(frame[0]);
  const double memoryExtra = median(memory[1]) - median(memory[0]);
  std::printf("\nmedian first frame: bare %.1f ms, app %.1f ms\n", median(frame[0]), median(frame[1]));
  std::printf("median resident:    bare %.1f MB, app %.1f MB\n", median(memory[0]), median(memory[1]));
  std::printf("first frame, app / bare:        %.2f x   (goal at most 2.00 x)   %s\n", frameRatio,
              frameRatio <= 2.0 ? "ok" : "MISSED");
  std::printf("resident memory, app - bare:    %+.1f MB  (goal at most +50 MB)   %s\n", memoryExtra,
              memoryExtra <= 50.0 ? "ok" : "MISSED");
  std::printf("idle CPU, bare window:          %.2f %%\n", idlePercent[0]);
  std::printf("idle CPU, rings pulsing:        %.2f %%    (goal at most 1 %%)      %s\n", idlePercent[1],
              idlePercent[1] <= 1.0 ? "ok" : "MISSED");
  std::printf("idle CPU, key locked:           %.2f %%    (goal at most 0.3 %%)    %s\n", idlePercent[2],
              idlePercent[2] <= 0.3 ? "ok" : "MISSED");
  return 0;
}
