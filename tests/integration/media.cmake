# Media monitoring against real services: MPRIS players on a private D-Bus bus (a scriptable one
# and mpv), and an X display with a window manager.
pkg_check_modules(KADENZO_ITEST_MEDIA_X11 REQUIRED IMPORTED_TARGET x11)
kadenzo_add_test(NAME media_mpris_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MprisBridgeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaMonitorMpvTest.cpp
  LIBS kadenzo_platform_media
  LABELS media integration threads
  TIMEOUT 180)
kadenzo_add_test(NAME media_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XcbWindowSystemTest.cpp
  LIBS kadenzo_platform_media PkgConfig::KADENZO_ITEST_MEDIA_X11
  LABELS media integration
  TIMEOUT 180)
