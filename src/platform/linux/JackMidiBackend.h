#pragma once

#include <memory>

#include "midi/MidiBackend.h"

namespace kadenzo {

// The MIDI service on a running JACK server. A client is a JACK client with the given name (JACK
// adds a suffix when the name is taken); a virtual source is a MIDI output port on it that other
// JACK clients connect to. The server is never started from here: without one, creating a client
// fails. The output port has no JACK object of its own: packets leave from the source port.
//
// Packets go from the caller to JACK's process thread through a lock-free queue and leave in the
// next process cycle. Disposing a source first waits (bounded) until the packets already injected
// have left, so the last messages before a stop reach the listeners.
//
// Failures name the JACK call: jack_client_open with its status bits (17 when no server runs),
// jack_port_register or jack_activate with -1 or their result, and jack_midi_event_write with
// -ENOBUFS when the process thread falls behind or -EPIPE after the server shut the client down.
//
// Threads: as MidiBackend; the process callback runs on JACK's thread and neither locks nor
// allocates.
class JackMidiBackend final : public MidiBackend {
 public:
  JackMidiBackend();
  ~JackMidiBackend() override;
  JackMidiBackend(const JackMidiBackend&) = delete;
  JackMidiBackend& operator=(const JackMidiBackend&) = delete;

  Created createClient(const std::string& name) override;
  Created createOutputPort(Ref client, const std::string& name) override;
  Created createVirtualSource(Ref client, const std::string& name) override;
  MidiStatus inject(Ref source, std::span<const std::uint8_t> packet) override;
  void disposeSource(Ref source) override;
  void disposePort(Ref port) override;
  void disposeClient(Ref client) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kadenzo
