if(NOT KADENZO_BUILD_DESKTOP)
  return()
endif()

# The real application binary on a private desktop with the accessibility bus: its views as a
# screen reader reads them over AT-SPI.
kadenzo_add_test(NAME accessibility_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccessibilityDesktopTest.cpp
  LIBS kadenzo_ui_test_support
  LABELS ui integration
  TIMEOUT 180
  CUSTOM_MAIN QT)
add_dependencies(accessibility_desktop_tests kadenzo)
