# MIDI output against the real services: a private JACK server with jack_midi_dump listening, and
# the ALSA sequencer with aseqdump where the machine has one.
# The tests replay libjack's callbacks on threads of their own.
pkg_check_modules(KADENZO_TEST_JACK REQUIRED IMPORTED_TARGET jack)
kadenzo_add_test(NAME midi_integration_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MidiAlsaTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MidiJackTest.cpp
  LIBS kadenzo_platform_midi PkgConfig::KADENZO_TEST_JACK ${CMAKE_DL_LIBS}
  LABELS midi integration threads
  TIMEOUT 120
  RESOURCE_LOCK jack)
