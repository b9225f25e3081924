# MIDI output: the ALSA sequencer and JACK behind midi/MidiBackend.h.
pkg_check_modules(KADENZO_MIDI_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(KADENZO_MIDI_JACK REQUIRED IMPORTED_TARGET jack)
kadenzo_library(NAME kadenzo_platform_midi
  SOURCES
    AlsaSeqMidiBackend.cpp
    JackMidiBackend.cpp
    LinuxMidiBackend.cpp
  PUBLIC_LIBS kadenzo_midi
  PRIVATE_LIBS PkgConfig::KADENZO_MIDI_ALSA PkgConfig::KADENZO_MIDI_JACK)
