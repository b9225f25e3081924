# The library views' desktop tests: how long the application's main thread takes to answer.
if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()
pkg_check_modules(KADENZO_PROBE_XCB REQUIRED IMPORTED_TARGET xcb)
add_library(kadenzo_window_probe STATIC ${CMAKE_CURRENT_LIST_DIR}/WindowPingProbe.cpp)
target_link_libraries(kadenzo_window_probe PUBLIC kadenzo_test_support PRIVATE PkgConfig::KADENZO_PROBE_XCB Threads::Threads)
kadenzo_target_warnings(kadenzo_window_probe)
