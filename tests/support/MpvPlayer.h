#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"

namespace kadenzo::testing {

class DBusSession;

// The MPRIS plug-in of mpv, wherever the distribution put it; none when it is not installed.
[[nodiscard]] std::optional<std::filesystem::path> mpvMprisPlugin();

// Writes a minute of quiet tone to `file` as Ogg Vorbis tagged with `title` and `artist` (sox).
// False with sox's output in `error` when it fails.
bool makeTaggedTrack(const std::filesystem::path& file, const std::string& title, const std::string& artist,
                     std::string* error = nullptr);
// Writes the sound of `source` (any file sox reads) to `file` as Ogg Vorbis tagged with `title`
// and `artist`. False with sox's output in `error` when it fails.
bool makeTaggedTrackFrom(const std::filesystem::path& source, const std::filesystem::path& file,
                         const std::string& title, const std::string& artist, std::string* error = nullptr);

// A real MPRIS player for one test: mpv with its MPRIS plug-in on a private session bus, playing
// one file in a loop with no window and no user configuration (its home is a folder of the test),
// and no sound output unless it is given a PulseAudio server to play to. It is stopped by pid when
// the object goes.
class MpvPlayer {
 public:
  // None when mpv or its plug-in cannot be started (`error` says why). `soundServer`: the client
  // variables of the PulseAudio server to play to (PulseServer::clientEnvironment()); empty: silent.
  static std::unique_ptr<MpvPlayer> start(const DBusSession& bus, const std::filesystem::path& folder,
                                          const std::filesystem::path& file, std::string* error = nullptr,
                                          const std::map<std::string, std::string>& soundServer = {});
  MpvPlayer(const MpvPlayer&) = delete;
  MpvPlayer& operator=(const MpvPlayer&) = delete;

  // The title the player shows over MPRIS right now ("" when none).
  [[nodiscard]] std::string title() const;
  // A player that just opened a file shows its file name until it has read the tags: waits
  // (bounded) until it shows `title`.
  [[nodiscard]] bool waitForTitle(const std::string& title,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Runs playerctl against this player ("open", "stop", ...); false with the tool's output in `error`.
  bool control(const std::vector<std::string>& args, std::string* error = nullptr) const;
  // Quits the player (it leaves the bus). Idempotent.
  void stop() { process_->stop(); }
  [[nodiscard]] std::string logText() const { return process_->logText(); }

 private:
  MpvPlayer(std::string busAddress, std::unique_ptr<ServiceProcess> process)
      : busAddress_(std::move(busAddress)), process_(std::move(process)) {}

  std::string busAddress_;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace kadenzo::testing
