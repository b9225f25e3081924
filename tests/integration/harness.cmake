kadenzo_add_test(NAME harness_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HarnessTest.cpp
  LABELS runtime integration)
