# Media monitoring: MPRIS over the D-Bus session bus (sd-bus) and the X11 window system (xcb,
# with Xlib for the text encodings of window names).
pkg_check_modules(KADENZO_MEDIA_SDBUS REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(KADENZO_MEDIA_X11 REQUIRED IMPORTED_TARGET xcb x11 x11-xcb)
kadenzo_library(NAME kadenzo_platform_media
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LinuxMediaPlatform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MprisBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XcbWindowSystem.cpp
  PUBLIC_LIBS kadenzo_media
  PRIVATE_LIBS kadenzo_models PkgConfig::KADENZO_MEDIA_SDBUS PkgConfig::KADENZO_MEDIA_X11)
# Its private class holds file-local types, which GCC flags (-Wsubobject-linkage) once the file is
# compiled as part of another: it stays out of the unity build's batches.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/XcbWindowSystem.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
