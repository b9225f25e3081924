#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

// Whether this machine has the ALSA sequencer (the snd-seq module loaded).
inline bool hasSequencer() { return std::filesystem::exists("/dev/snd/seq"); }

// A third-party MIDI receiver on the ALSA sequencer: aseqdump subscribed to one sequencer port,
// printing every event it receives. start() finds the port by its client and port names and waits
// (bounded) until aseqdump listens; the tool is stopped by pid when the object goes.
class AlsaSeqDump {
 public:
  static std::unique_ptr<AlsaSeqDump> start(const std::string& clientName, const std::string& portName,
                                            std::string* error = nullptr);
  ~AlsaSeqDump();
  AlsaSeqDump(const AlsaSeqDump&) = delete;
  AlsaSeqDump& operator=(const AlsaSeqDump&) = delete;

  // The control changes received so far as MIDI bytes (status 0xB0 + channel, controller, value).
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> controlChanges() const;
  [[nodiscard]] std::string logText() const { return process_->logText(); }

 private:
  AlsaSeqDump() = default;

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> process_;
};

// The sequencer address ("128:0") of the readable port with these names, from `aseqdump -l`; empty
// when there is none.
[[nodiscard]] std::string alsaSeqPortAddress(const std::string& clientName, const std::string& portName);

}  // namespace kadenzo::testing
