# The main window's pages: the overview with its source badge, the macro-control page with its
# calibration card, the MIDI mapping editor and the set-up guide.
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MappingDraftTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowRenders.cpp)
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/OverviewTabTest.cpp)
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MappingEditorViewTest.cpp)
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MacroControlViewTest.cpp)
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StudioOneGuideViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogLinesModelTest.cpp)

# The real application on a private desktop with JACK (the harness starts every service).
kadenzo_add_test(NAME mainwindow_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowDesktopTest.cpp
  LIBS kadenzo_ui_test_support kadenzo_persistence kadenzo_platform_storage
  LABELS ui integration
  TIMEOUT 180
  RESOURCE_LOCK jack
  CUSTOM_MAIN QT)
add_dependencies(mainwindow_desktop_tests kadenzo)
list(APPEND KADENZO_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyboardFocusTest.cpp)
