# kadenzo_add_test(NAME <target> SOURCES ... LABELS <layer> [integration] [LIBS ...]
#                  [ENVIRONMENT VAR=value ...] [TIMEOUT seconds] [RUN_SERIAL] [CUSTOM_MAIN] [QT]
#                  [RESOURCE_LOCK name [LOCKED_TESTS regex]])
# One GoogleTest program; every test case in it becomes a CTest test carrying LABELS. With
# CUSTOM_MAIN the program brings its own main() (for example one that creates the Qt application);
# QT says that its sources use Qt (their Qt headers are then precompiled with the rest).
# RESOURCE_LOCK makes CTest run the program's tests (those whose names match LOCKED_TESTS, when
# given) one at a time with every other test holding the same lock, e.g. the tests that start a
# JACK server ("jack"), so that they never wait for each other inside their own time-out.
# Every program is also a dependency of the target `kadenzo_tests_<label>` of each of its labels,
# so that a run of some labels builds only their programs (e.g. the `threads` tests under the
# thread sanitizer).
# The first label names the layer (models, runtime, storage, detection, decision, midi, media,
# cloud, state, ui); tests that run against a real service also carry `integration`.
function(kadenzo_add_test)
  cmake_parse_arguments(ARG "RUN_SERIAL;CUSTOM_MAIN;QT" "NAME;TIMEOUT;RESOURCE_LOCK;LOCKED_TESTS" "SOURCES;LABELS;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "kadenzo_add_test(${ARG_NAME}): LABELS is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} kadenzo_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
  endif()
  kadenzo_target_warnings(${ARG_NAME})
  # A header parsed once per program pays off from the second source on.
  list(LENGTH ARG_SOURCES _source_count)
  if(_source_count GREATER 1)
    if(ARG_QT)
      kadenzo_precompile(${ARG_NAME} GTEST JSON QT QTTEST)
    else()
      kadenzo_precompile(${ARG_NAME} GTEST)
    endif()
  endif()
  # `kadenzo_test_programs` builds every test program and what the tests run (the application,
  # the tools they call), and nothing else: what a sanitizer build needs to run the whole suite.
  if(NOT TARGET kadenzo_test_programs)
    add_custom_target(kadenzo_test_programs)
  endif()
  add_dependencies(kadenzo_test_programs ${ARG_NAME})
  foreach(_label IN LISTS ARG_LABELS)
    if(NOT TARGET kadenzo_tests_${_label})
      add_custom_target(kadenzo_tests_${_label})
    endif()
    add_dependencies(kadenzo_tests_${_label} ${ARG_NAME})
  endforeach()
  set(_props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RUN_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${ARG_NAME}_TESTS
    PROPERTIES ${_props})
  # gtest_discover_tests() flattens list-valued properties, so labels and the environment are
  # set by a second include file that CTest reads after the discovered tests.
  set(_extra "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_properties.cmake")
  set(_content "foreach(_t IN LISTS ${ARG_NAME}_TESTS)\n  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n")
  if(ARG_ENVIRONMENT)
    string(APPEND _content "  set_tests_properties(\"\${_t}\" PROPERTIES ENVIRONMENT \"${ARG_ENVIRONMENT}\")\n")
  endif()
  # CTest starts the costliest tests first. Those that hold a lock run one at a time, so they go
  # first: they then run one after another beside the rest, instead of in a row at the end of a
  # run while the other jobs stand idle. Tests against real services come next (they take seconds
  # each), and the short unit tests fill the gaps at the end.
  if("integration" IN_LIST ARG_LABELS)
    string(APPEND _content "  set_tests_properties(\"\${_t}\" PROPERTIES COST 10)\n")
  endif()
  if(ARG_RESOURCE_LOCK)
    if(NOT ARG_LOCKED_TESTS)
      set(ARG_LOCKED_TESTS ".")
    endif()
    string(APPEND _content "  if(\"\${_t}\" MATCHES \"${ARG_LOCKED_TESTS}\")\n")
    string(APPEND _content "    set_tests_properties(\"\${_t}\" PROPERTIES RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\" COST 100)\n")
    string(APPEND _content "  endif()\n")
  endif()
  string(APPEND _content "endforeach()\n")
  file(GENERATE OUTPUT "${_extra}" CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_extra}")
endfunction()
