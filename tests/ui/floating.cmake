# The floating panel's content, the key picker and the intensity knob.
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FloatingTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FloatingViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyPickerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobInteractionTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FloatingRenders.cpp)
