# MIDI output: a recording fake of the MIDI service, a private JACK server and the third-party
# receivers the integration tests listen with.
target_sources(kadenzo_test_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AlsaSeqDump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeMidiBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackMidiDump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackServer.cpp)
target_link_libraries(kadenzo_test_support PUBLIC kadenzo_midi)
