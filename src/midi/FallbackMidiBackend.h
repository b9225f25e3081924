#pragma once

#include <memory>
#include <string>

#include "midi/MidiBackend.h"

namespace kadenzo {

// A MIDI service made of two: every client is created on the preferred service when it can be,
// else on the fallback; what is made on a client stays with that client's service. When neither
// can create a client, the failure names the preferred service's call and code, then the
// fallback's, then `advice` (or, when the fallback's service is there and refused or did not
// answer, the cause it names); when the fallback waits for its service, that failure keeps the
// fallback's client (`waiting`). A fallback that answers later (`pending`) reports its failure the
// same way, through onSourceFailed. Every report of a source is passed on under the references
// handed out here.
//
// Threads: as MidiBackend.
class FallbackMidiBackend final : public MidiBackend {
 public:
  FallbackMidiBackend(std::unique_ptr<MidiBackend> preferred, std::unique_ptr<MidiBackend> fallback,
                      std::string advice);
  ~FallbackMidiBackend() override;
  FallbackMidiBackend(const FallbackMidiBackend&) = delete;
  FallbackMidiBackend& operator=(const FallbackMidiBackend&) = delete;

  Created createClient(const std::string& name) override;
  Created createOutputPort(Ref client, const std::string& name) override;
  Created createVirtualSource(Ref client, const std::string& name) override;
  MidiStatus inject(Ref source, std::span<const std::uint8_t> packet) override;
  void disposeSource(Ref source) override;
  void disposePort(Ref port) override;
  void disposeClient(Ref client) override;

 private:
  // References carry their service in the lowest bit: 0 preferred, 1 fallback.
  [[nodiscard]] MidiBackend* serviceOf(Ref ref) const;
  [[nodiscard]] static Ref inner(Ref ref) { return ref >> 1; }
  [[nodiscard]] static Created tagged(Created created, bool fallback);
  // The failure of both services: the preferred's call and code, then the fallback's and why.
  [[nodiscard]] MidiStatus bothFailed(const MidiStatus& preferred, const MidiStatus& fallback) const;

  std::unique_ptr<MidiBackend> preferred_;
  std::unique_ptr<MidiBackend> fallback_;
  const std::string advice_;
  // Why the preferred service did not take the last client that went to the fallback.
  MidiStatus preferredFailure_;
};

}  // namespace kadenzo
