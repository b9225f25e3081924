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
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowCoordinator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.cpp)
target_include_directories(kadenzo_shell PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(kadenzo_shell
  PUBLIC kadenzo_ui kadenzo_state kadenzo_app_composition Qt6::Widgets Qt6::Quick Qt6::QuickControls2
  PRIVATE kadenzo_platform_hotkey kadenzo_platform_storage Qt6::Network PkgConfig::KADENZO_SHELL_XCB)
kadenzo_target_warnings(kadenzo_shell)

qt_add_executable(kadenzo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(kadenzo PRIVATE kadenzo_shell kadenzo_uiplugin PkgConfig::KADENZO_SHELL_XCB)
kadenzo_target_warnings(kadenzo)
