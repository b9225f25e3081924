# Views: the QML module on a fake-backed application state in offscreen windows, the real
# application on a private desktop (AppSession), and the main() of Qt test programs. A library of its own, so that tests without Qt never link Qt.
if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()
pkg_check_modules(KADENZO_TEST_UI_XCB REQUIRED IMPORTED_TARGET xcb)
# The accessibility bus is read over D-Bus, as a screen reader reads it.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
add_library(kadenzo_ui_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AccessibilityBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewFixture.cpp)
target_link_libraries(kadenzo_ui_test_support PUBLIC kadenzo_ui kadenzo_uiplugin kadenzo_state kadenzo_app_composition kadenzo_test_support
                      Qt6::Test Qt6::QuickTest Qt6::DBus GTest::gtest PRIVATE PkgConfig::KADENZO_TEST_UI_XCB)
kadenzo_target_warnings(kadenzo_ui_test_support)
kadenzo_precompile(kadenzo_ui_test_support GTEST JSON QT QTTEST)
# The main() stays an object of its own in the archive, so that only the programs that ask for it
# (and not every program that uses the fixtures) link it.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
