#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"
#include "runtime/Clock.h"

namespace kadenzo::testing {

// A MIDI service that records what crossed it: every call in order, the objects alive, and each
// injected packet with the time of the clock it was given. Failures are injected per operation.
class FakeMidiBackend final : public MidiBackend {
 public:
  struct Packet {
    std::vector<std::uint8_t> bytes;
    runtime::MonotonicTime at;  // the clock's monotonic time
  };

  // `clock` (optional) time-stamps the packets.
  explicit FakeMidiBackend(const runtime::Clock* clock = nullptr) : clock_(clock) {}

  Created createClient(const std::string& name) override;
  Created createOutputPort(Ref client, const std::string& name) override;
  Created createVirtualSource(Ref client, const std::string& name) override;
  MidiStatus inject(Ref source, std::span<const std::uint8_t> packet) override;
  void disposeSource(Ref source) override;
  void disposePort(Ref port) override;
  void disposeClient(Ref client) override;

  // The next call of that kind fails with this status (once).
  std::optional<MidiStatus> failNextClient;
  std::optional<MidiStatus> failNextPort;
  std::optional<MidiStatus> failNextSource;
  // The next createClient fails with this status but keeps the client, waiting for the service
  // (once).
  std::optional<MidiStatus> waitNextClient;
  // The next createClient succeeds with its answer to come later (once): restoreSource() or
  // failSource() give it.
  bool pendNextClient = false;
  // Every injection fails with this status while set.
  std::optional<MidiStatus> failInject;

  // "createClient Kadenzo MIDI Client", "disposeSource", ... in call order (injections excluded).
  std::vector<std::string> calls;
  std::vector<Packet> packets;
  int liveClients = 0;
  int livePorts = 0;
  int liveSources = 0;

  // Tells the controller that the service lost the source made last, or made it again.
  void loseSource(const std::string& reason) {
    if (onSourceLost) onSourceLost(lastSource, reason);
  }
  void restoreSource() {
    if (onSourceRestored) onSourceRestored(lastSource);
  }
  // Tells the controller that a program connected to the source made last.
  void connectListener() {
    if (onListenerConnected) onListenerConnected(lastSource);
  }
  // Answers a pending create of the source made last with a failure.
  void failSource(const MidiStatus& status) {
    if (onSourceFailed) onSourceFailed(lastSource, status);
  }
  // Tells the controller that what was held back for the source made last went out.
  void clearBacklog() {
    if (onBacklogCleared) onBacklogCleared(lastSource);
  }
  Ref lastSource = 0;

  // Packet bytes only.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> packetBytes() const;

 private:
  const runtime::Clock* clock_;
  Ref nextRef_ = 1;
};

}  // namespace kadenzo::testing
