if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()

# The cloud library page of the real application binary on a private desktop, against the local
# cloud stand-in.
pkg_check_modules(KADENZO_LIBRARY_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
kadenzo_add_test(NAME library_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryDesktopTest.cpp
  LIBS kadenzo_ui_test_support kadenzo_window_probe kadenzo_persistence kadenzo_platform_storage
  LABELS ui integration
  TIMEOUT 240
  CUSTOM_MAIN QT)
target_link_libraries(library_desktop_tests PRIVATE PkgConfig::KADENZO_LIBRARY_TEST_XCB)
add_dependencies(library_desktop_tests kadenzo)
