#pragma once

#include <memory>

#include "midi/MidiBackend.h"

namespace kadenzo {

// The MIDI service of this machine: the ALSA sequencer when /dev/snd/seq opens, else a running
// JACK server; when neither is there, creating the client fails with both calls' codes and the
// advice to load the ALSA sequencer or start JACK.
[[nodiscard]] std::unique_ptr<MidiBackend> makeLinuxMidiBackend();

}  // namespace kadenzo
