# Every speed goal in one run (bench/speed-goals.sh): cmake --build build --target speed_goals
if(TARGET kadenzo_shell_launch_bench AND TARGET kadenzo_library_bench)
  add_custom_target(speed_goals
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/speed-goals.sh ${PROJECT_BINARY_DIR}
    DEPENDS kadenzo_state_bench kadenzo_storage_bench kadenzo_cloud_bench kadenzo_library_bench
            kadenzo_shell_launch_bench
    USES_TERMINAL
    VERBATIM)
endif()
