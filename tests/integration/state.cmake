# The application state on real services (player, cloud stand-in, JACK, PulseAudio, SQLite, the
# settings file), through the application's composition root.
kadenzo_add_test(NAME state_integration_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppStateEndToEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeadlessAppState.cpp
  LIBS kadenzo_app_composition kadenzo_platform_midi
  LABELS state integration threads
  TIMEOUT 240
  RESOURCE_LOCK jack)
