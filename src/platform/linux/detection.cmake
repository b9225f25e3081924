# Audio capture for key detection through the PulseAudio / PipeWire server.
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)

kadenzo_library(NAME kadenzo_platform_detection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MicrophoneCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonitorCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PulseCaptureFactory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PulseRecorder.cpp
  PUBLIC_LIBS kadenzo_detection
  PRIVATE_LIBS PkgConfig::LIBPULSE)
