# The global hot key on a private X display with a window manager, keys pressed with xdotool;
# the test's other X client (a focused window, a competing key grab) uses Xlib, and the RECORD
# extension (libXtst) shows the key presses, auto-repeats included, whoever receives them.
pkg_check_modules(KADENZO_ITEST_HOTKEY_X11 REQUIRED IMPORTED_TARGET x11 xtst)
kadenzo_add_test(NAME hotkey_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKeyTest.cpp
  LIBS kadenzo_platform_hotkey PkgConfig::KADENZO_ITEST_HOTKEY_X11
  LABELS ui integration threads
  TIMEOUT 180)
