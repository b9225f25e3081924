# The floating panel's content, the key picker and the intensity knob.
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FloatingTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FloatingViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyPickerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobInteractionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PulseRingTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FloatingRenders.cpp)

# The panel's controls in the real application binary on a private desktop (Xvfb, openbox, JACK).
kadenzo_add_test(NAME floating_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FloatingDesktopTest.cpp
  LIBS kadenzo_ui_test_support kadenzo_persistence kadenzo_platform_storage kadenzo_midi
  LABELS ui integration
  TIMEOUT 180
  RESOURCE_LOCK jack
  CUSTOM_MAIN QT)
add_dependencies(floating_desktop_tests kadenzo)
