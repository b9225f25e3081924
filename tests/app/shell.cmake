if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()

# The shell's parts on the offscreen platform: the Qt main queue, the tray icon's bitmaps, the
# floating panel's controller, where windows are placed. (Not labelled `threads`: Qt's own
# libraries are not built for the thread sanitizer, which would report their locking as races.)
kadenzo_add_test(NAME shell_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FloatingPanelControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtMainQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayIconTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowPlacementTest.cpp
  LIBS kadenzo_shell kadenzo_ui_test_support
  LABELS ui
  CUSTOM_MAIN QT)

# The real application binary on a private desktop (Xvfb, openbox, trayer, JACK).
kadenzo_add_test(NAME shell_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellDesktopTest.cpp
  LIBS kadenzo_ui_test_support kadenzo_persistence kadenzo_platform_storage
  LABELS ui integration
  TIMEOUT 180
  RESOURCE_LOCK jack
  LOCKED_TESTS "ShellQuitTest|ShellSecondCopyTest"
  CUSTOM_MAIN QT)
add_dependencies(shell_desktop_tests kadenzo)

# `cmake --install` of this build into a temporary prefix; the installed binary on a private
# desktop (Xvfb, openbox).
kadenzo_add_test(NAME install_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallTest.cpp
  LIBS kadenzo_ui_test_support
  LABELS ui integration
  TIMEOUT 240
  CUSTOM_MAIN)
target_compile_definitions(install_tests PRIVATE KADENZO_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(install_tests kadenzo kadenzo_icons)
