if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()

# A user's journeys through the real application binary on a private desktop (Xvfb, openbox,
# trayer, JACK, PulseAudio, a keyring, mpv and the cloud stand-in, all started by the harness).

# Prepares a profile's keyring for the app: stores one secret in the Secret Service of the
# session bus it is given.
add_executable(kadenzo_test_store_secret ${CMAKE_CURRENT_LIST_DIR}/StoreSecretMain.cpp)
target_link_libraries(kadenzo_test_store_secret PRIVATE kadenzo_platform_storage)
kadenzo_target_warnings(kadenzo_test_store_secret)

# The journeys' fixture: the app and its services, the profile, what the screen shows, what the
# MIDI receiver got, the database file.
find_package(SQLite3 REQUIRED)
add_library(kadenzo_journey_support STATIC ${CMAKE_CURRENT_LIST_DIR}/DesktopJourney.cpp)
target_link_libraries(kadenzo_journey_support PUBLIC kadenzo_ui_test_support kadenzo_persistence
                      kadenzo_platform_storage kadenzo_midi GTest::gtest PRIVATE SQLite::SQLite3)
target_compile_definitions(kadenzo_journey_support PRIVATE
  KADENZO_STORE_SECRET_TOOL="$<TARGET_FILE:kadenzo_test_store_secret>")
add_dependencies(kadenzo_journey_support kadenzo_test_store_secret)
kadenzo_target_warnings(kadenzo_journey_support)

# Faults under the running app: the JACK or PulseAudio server gone, a kill in the middle of a
# 50,000-row sync, a settings file cut short.
kadenzo_add_test(NAME fault_journey_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FaultJourneyTest.cpp
  LIBS kadenzo_journey_support kadenzo_window_probe kadenzo_storage
  LABELS ui integration
  TIMEOUT 300
  CUSTOM_MAIN QT
  RESOURCE_LOCK jack)
add_dependencies(fault_journey_tests kadenzo)

# A singer's evening: the cloud connected from its page, a cloud song, a song the analysis hears,
# a key picked by hand, quitting from the tray and the picked key applied after a restart.
kadenzo_add_test(NAME evening_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EveningDesktopTest.cpp
  LIBS kadenzo_journey_support
  LABELS ui integration
  TIMEOUT 300
  CUSTOM_MAIN QT
  RESOURCE_LOCK jack)
add_dependencies(evening_desktop_tests kadenzo)
