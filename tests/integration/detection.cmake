# Key detection against a real PulseAudio server that the tests start themselves (private socket,
# null sink), and against no server at all. The live-versus-offline case runs the offline tool.
if(KADENZO_BUILD_BENCH)
  kadenzo_add_test(NAME detection_capture_integration_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PulseCaptureTest.cpp
    LIBS kadenzo_platform_detection
    LABELS detection integration threads
    TIMEOUT 240)
  target_compile_definitions(detection_capture_integration_tests PRIVATE
    KADENZO_ANALYZE_TOOL="$<TARGET_FILE:kadenzo-analyze>")
  add_dependencies(detection_capture_integration_tests kadenzo-analyze)
endif()
