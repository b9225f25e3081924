# Key detection: the private PulseAudio server and the rendered corpus. The fakes
# (FakeAudioCapture.h, RecordingDetectorDelegate.h) are header-only; their users link the
# detection library themselves.
target_sources(kadenzo_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PulseServer.cpp)
