# The composition root: the application's real services, built without Qt, for the desktop shell,
# headless programs, tests and benchmarks.
kadenzo_library(NAME kadenzo_app_composition
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppComposition.cpp
  PUBLIC_LIBS kadenzo_state
  PRIVATE_LIBS
    kadenzo_platform_cloud
    kadenzo_platform_detection
    kadenzo_platform_media
    kadenzo_platform_midi
    kadenzo_platform_storage)
