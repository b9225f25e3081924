# MIDI output: the ALSA sequencer and JACK behind midi/MidiBackend.h.
pkg_check_modules(KADENZO_MIDI_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(KADENZO_MIDI_JACK REQUIRED IMPORTED_TARGET jack)
kadenzo_library(NAME kadenzo_platform_midi
  SOURCES
    AlsaSeqMidiBackend.cpp
    JackMidiBackend.cpp
    LinuxMidiBackend.cpp
    MidiOutbox.cpp
  PUBLIC_LIBS kadenzo_midi
  PRIVATE_LIBS PkgConfig::KADENZO_MIDI_ALSA PkgConfig::KADENZO_MIDI_JACK)
# Their private classes hold file-local types, which GCC flags (-Wsubobject-linkage) once the file
# is compiled as part of another: they stay out of the unity build's batches.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/AlsaSeqMidiBackend.cpp ${CMAKE_CURRENT_LIST_DIR}/JackMidiBackend.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
