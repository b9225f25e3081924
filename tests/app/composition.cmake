# The composition root: where the real services live and how a state is built from them.
kadenzo_add_test(NAME app_composition_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppCompositionTest.cpp
  LIBS kadenzo_app_composition
  LABELS state)
