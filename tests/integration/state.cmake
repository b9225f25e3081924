# The application state on real services (player, cloud stand-in, JACK, PulseAudio, SQLite, the
# settings file), through the headless composition of this folder.
kadenzo_add_test(NAME state_integration_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppStateEndToEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeadlessAppState.cpp
  LIBS
    kadenzo_state
    kadenzo_platform_cloud
    kadenzo_platform_detection
    kadenzo_platform_media
    kadenzo_platform_midi
    kadenzo_platform_storage
  LABELS state integration threads
  TIMEOUT 240)
