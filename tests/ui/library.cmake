# The cloud library page, the settings page with the stabilizer panel, and the support window.
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LibraryTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StabilizerTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyedListModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StabilizerViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SupportViewTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryRenders.cpp)

# The cloud library page: its cloud work runs on the sync manager's workers.
kadenzo_add_test(NAME ui_cloud_library_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudLibraryViewTest.cpp
  LIBS kadenzo_ui_test_support
  LABELS ui threads
  CUSTOM_MAIN)
