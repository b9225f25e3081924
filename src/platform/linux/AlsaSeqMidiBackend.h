#pragma once

#include <memory>

#include "midi/MidiBackend.h"

namespace kadenzo {

// The MIDI service on the ALSA sequencer. A client is a sequencer client with the given name; a
// virtual source is a port on it that other programs can read from and subscribe to, so a DAW
// lists it as a MIDI input; a packet goes to every subscriber at once. The output port has no
// sequencer object of its own: packets leave from the source port.
//
// Failures name the ALSA call and its negative error code ("snd_seq_open" with -2 when the
// kernel's sequencer, /dev/snd/seq, is missing).
//
// Threads: as MidiBackend. The sequencer is opened non-blocking: a full output queue fails the
// injection instead of blocking the caller.
class AlsaSeqMidiBackend final : public MidiBackend {
 public:
  AlsaSeqMidiBackend();
  ~AlsaSeqMidiBackend() override;
  AlsaSeqMidiBackend(const AlsaSeqMidiBackend&) = delete;
  AlsaSeqMidiBackend& operator=(const AlsaSeqMidiBackend&) = delete;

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
