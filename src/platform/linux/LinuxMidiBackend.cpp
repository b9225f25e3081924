/*
 * Puts two MIDI backends behind one: the ALSA one is handed over first, the JACK one second with
 * the main queue, along with the advice text, and the caller owns the result.
 */
#include "platform/linux/LinuxMidiBackend.h"

#include "midi/FallbackMidiBackend.h"
#include "platform/linux/AlsaSeqMidiBackend.h"
#include "platform/linux/JackMidiBackend.h"

namespace kadenzo {

std::unique_ptr<MidiBackend> makeLinuxMidiBackend(runtime::MainQueue& mainQueue) {
  return std::make_unique<FallbackMidiBackend>(std::make_unique<AlsaSeqMidiBackend>(),
                                               std::make_unique<JackMidiBackend>(mainQueue),
                                               "请加载 ALSA 音序器（snd-seq 内核模块）或启动 JACK 服务");
}

}  // namespace kadenzo
