#pragma once

#include <memory>

#include "midi/MidiBackend.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

// The MIDI service of this machine: the ALSA sequencer when /dev/snd/seq opens, else a running
// JACK server; when neither is there, creating the client fails with both calls' codes and the
// advice to load the ALSA sequencer or start JACK. `mainQueue` is the thread that uses it; a JACK
// server's shutdown is handled there.
[[nodiscard]] std::unique_ptr<MidiBackend> makeLinuxMidiBackend(runtime::MainQueue& mainQueue);

}  // namespace kadenzo
