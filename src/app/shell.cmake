# The desktop shell (Qt 6): entry point, application delegate, windows, tray icon, hot key and
# the Qt main queue. kadenzo_shell holds everything but main() so that tests can drive it.
if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()
qt_standard_project_setup()
pkg_check_modules(KADENZO_SHELL_XCB REQUIRED IMPORTED_TARGET xcb)

qt_add_library(kadenzo_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FloatingPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FloatingPanelController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtMainQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowCoordinator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.cpp)
target_include_directories(kadenzo_shell PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(kadenzo_shell
  PUBLIC kadenzo_ui kadenzo_state kadenzo_app_composition Qt6::Widgets Qt6::Quick Qt6::QuickControls2
  PRIVATE kadenzo_platform_hotkey kadenzo_platform_storage Qt6::Network PkgConfig::KADENZO_SHELL_XCB)
kadenzo_target_warnings(kadenzo_shell)
kadenzo_precompile(kadenzo_shell JSON QT)

qt_add_executable(kadenzo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(kadenzo PRIVATE kadenzo_shell kadenzo_uiplugin PkgConfig::KADENZO_SHELL_XCB)
kadenzo_target_warnings(kadenzo)
target_compile_definitions(kadenzo PRIVATE KADENZO_DESKTOP_ID="${KADENZO_DESKTOP_ID}")

# The application icon as icon theme files (hicolor: the scalable drawing and PNGs at the usual
# sizes), written at build time by the same code that draws the windows' icon.
add_executable(kadenzo_icon_files ${CMAKE_CURRENT_LIST_DIR}/IconFilesMain.cpp ${PROJECT_SOURCE_DIR}/src/ui/items/AppMark.cpp)
target_include_directories(kadenzo_icon_files PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kadenzo_icon_files PRIVATE Qt6::Gui)
kadenzo_target_warnings(kadenzo_icon_files)
set(_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(_icon_files ${_icon_dir}/hicolor/scalable/apps/${KADENZO_DESKTOP_ID}.svg)
# The sizes of ui::AppMark::kIconSizes.
foreach(_size 16 24 32 48 64 128 256)
  list(APPEND _icon_files ${_icon_dir}/hicolor/${_size}x${_size}/apps/${KADENZO_DESKTOP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${_icon_files}
  COMMAND kadenzo_icon_files ${_icon_dir} ${KADENZO_DESKTOP_ID}
  DEPENDS kadenzo_icon_files
  COMMENT "Drawing the application icon")
add_custom_target(kadenzo_icons ALL DEPENDS ${_icon_files})

# The icon font that the views draw their symbols with (Debian fonts-material-design-icons-iconfont,
# Apache 2.0): installed with the application, with its copyright file, and loaded from there at
# start, so that an installed copy shows its symbols on a machine without the font package too.
find_file(KADENZO_SYMBOL_FONT MaterialIcons-Regular.ttf
  PATHS /usr/share/fonts/truetype/material-design-icons-iconfont NO_DEFAULT_PATH)
find_file(KADENZO_SYMBOL_FONT_COPYRIGHT copyright
  PATHS /usr/share/doc/fonts-material-design-icons-iconfont NO_DEFAULT_PATH)
if(NOT KADENZO_SYMBOL_FONT OR NOT KADENZO_SYMBOL_FONT_COPYRIGHT)
  message(FATAL_ERROR "The icon font MaterialIcons-Regular.ttf is missing: install the Debian package "
                      "fonts-material-design-icons-iconfont (scripts/setup does).")
endif()
set(_font_dir ${CMAKE_INSTALL_DATADIR}/kadenzo/fonts)
# Where the program finds it: beside the program's own folder in the prefix, wherever that is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set(_font_from_binary "${_font_dir}/MaterialIcons-Regular.ttf")
else()
  file(RELATIVE_PATH _font_from_binary "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${_font_dir}/MaterialIcons-Regular.ttf")
endif()
target_compile_definitions(kadenzo PRIVATE KADENZO_SYMBOL_FONT_FROM_BINARY="${_font_from_binary}")

# `cmake --install <build> --prefix <dir>`: the binary, the desktop entry, the icon and the icon font.
install(TARGETS kadenzo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${_icon_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${KADENZO_SYMBOL_FONT} DESTINATION ${_font_dir})
install(FILES ${KADENZO_SYMBOL_FONT_COPYRIGHT} DESTINATION ${_font_dir} RENAME MaterialIcons-Regular.copyright)
# The entry names the installed binary by its full path, known only once the prefix is (it may be
# given to `cmake --install`), so it is written at install time.
install(CODE "
  set(KADENZO_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/kadenzo.desktop.in\")
  set(KADENZO_DESKTOP_ID \"${KADENZO_DESKTOP_ID}\")
  set(KADENZO_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(KADENZO_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(KADENZO_DESKTOP_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entry\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/KadenzoDesktopEntry.cmake)
