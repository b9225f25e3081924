# Global hot key: a key grab on the X11 root window through xcb, with XInput 2 raw key events as
# the fall-back and XKB for detectable auto-repeat. No Qt: the shell links it.
pkg_check_modules(KADENZO_HOTKEY_XCB REQUIRED IMPORTED_TARGET xcb xcb-xinput xcb-xkb)
kadenzo_library(NAME kadenzo_platform_hotkey
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.cpp
  PUBLIC_LIBS kadenzo_runtime
  PRIVATE_LIBS PkgConfig::KADENZO_HOTKEY_XCB)
# Its private class holds file-local types, which GCC flags (-Wsubobject-linkage) once the file is
# compiled as part of another: it stays out of the unity build's batches.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
