# Start-up of the desktop application against a bare Qt Quick window (the toolkit's floor) on a
# private display: first frame, resident memory, idle CPU with the panel shown (rings pulsing, and
# with a key locked). Runs on demand:
#   cmake --build build --target shell_launch_bench
if(KADENZO_BUILD_DESKTOP AND TARGET kadenzo_test_support AND TARGET kadenzo AND TARGET kadenzo_storage)
  qt_add_executable(kadenzo_bare_quick_window shell/BareQuickWindow.cpp)
  qt_add_resources(kadenzo_bare_quick_window bare_scene PREFIX /bare BASE shell FILES shell/Bare.qml)
  target_link_libraries(kadenzo_bare_quick_window PRIVATE Qt6::Gui Qt6::Quick)
  set_target_properties(kadenzo_bare_quick_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  kadenzo_target_warnings(kadenzo_bare_quick_window)

  add_executable(kadenzo_shell_launch_bench shell/ShellLaunchBench.cpp)
  target_link_libraries(kadenzo_shell_launch_bench PRIVATE kadenzo_test_support kadenzo_storage)
  kadenzo_target_warnings(kadenzo_shell_launch_bench)
  add_dependencies(kadenzo_shell_launch_bench kadenzo kadenzo_bare_quick_window)
  add_custom_target(shell_launch_bench
    COMMAND $<TARGET_FILE:kadenzo_shell_launch_bench>
    DEPENDS kadenzo_shell_launch_bench
    USES_TERMINAL
    VERBATIM)
endif()
