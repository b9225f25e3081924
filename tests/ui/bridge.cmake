# The bridge from the application state to QML, and the shared view helpers.
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AppStateModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowMenuTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SymbolIconsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewTextsTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellRenders.cpp)
list(APPEND KADENZO_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/PulseClockTest.cpp)
