#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {

class JackServer;

// A third-party MIDI receiver on a private JACK server: jack_midi_dump, whose input port
// "<clientName>:input" prints every MIDI event it receives. start() waits (bounded) until that
// port exists; the tool is stopped by pid when the object goes.
class JackMidiDump {
 public:
  static std::unique_ptr<JackMidiDump> start(const JackServer& server, const std::string& clientName,
                                             std::string* error = nullptr);
  // A receiver connected to `source`, as a user's session manager connects one: waits (bounded)
  // until the port `source` is listed, starts the receiver under `clientName` and connects `source`
  // to its input. None, with the step that failed in `error`, when any step fails.
  static std::unique_ptr<JackMidiDump> connectedTo(const JackServer& server, const std::string& source,
                                                   const std::string& clientName, std::string* error = nullptr);
  ~JackMidiDump();
  JackMidiDump(const JackMidiDump&) = delete;
  JackMidiDump& operator=(const JackMidiDump&) = delete;

  [[nodiscard]] std::string inputPort() const { return clientName_ + ":input"; }
  // The bytes of every event printed so far, in order.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> messages() const;
  [[nodiscard]] std::string logText() const { return process_->logText(); }

 private:
  JackMidiDump() = default;

  std::string clientName_;
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace kadenzo::testing
