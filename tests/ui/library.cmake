# The cloud library page, the settings page with the stabilizer panel, and the support window.
# (The cloud page's tests cross threads through the sync manager's workers, but they are not
# labelled `threads`: Qt's own libraries are not built for the thread sanitizer, which reports
# their internal locking as races. The state's thread tests cover the sync manager's hand-over.)
list(APPEND KADENZO_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LibraryTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StabilizerTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsTextsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyedListModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CloudLibraryViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StabilizerViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SupportViewTest.cpp)
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryRenders.cpp)
