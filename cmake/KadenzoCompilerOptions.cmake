# Compiler settings shared by every target of the project.

# Sanitizers apply to everything we build, so that instrumented and plain code never mix.
if(KADENZO_SANITIZE)
  string(REPLACE "," ";" _kadenzo_sanitizers "${KADENZO_SANITIZE}")
  # Line tables are all a sanitizer's report needs (file and line of every frame); full debug
  # information would only make the objects larger and the build and links slower.
  set(_kadenzo_san_flags "-fsanitize=${KADENZO_SANITIZE}" -fno-omit-frame-pointer -g1)
  if("undefined" IN_LIST _kadenzo_sanitizers)
    list(APPEND _kadenzo_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_kadenzo_san_flags})
  add_link_options("-fsanitize=${KADENZO_SANITIZE}")
  # A sanitizer build exists to run the tests: -Og finds the same faults as -O1 or -O2 (it keeps
  # every check the sanitizers insert, and removes fewer of the undefined-behaviour checks) and,
  # with the instrumentation, compiles in about half the time of -O1, while the tests run at
  # nearly its speed. The optimiser-based warnings are the Release build's to check.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-Og>)
endif()

# Warnings (as errors when KADENZO_WERROR is on) for targets built from our own sources.
function(kadenzo_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
  if(KADENZO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # At -O3 GCC's flow-based checks misfire inside inlined standard-library code (std::string
    # concatenation, assigning a std::optional, moving a std::map): they stay warnings there. The
    # same copy inside std::string's operator+ is reported as -Wrestrict or, when the standard
    # headers come precompiled, as -Wstringop-overflow.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
      target_compile_options(${target} PRIVATE
        $<$<CONFIG:Release>:-Wno-error=dangling-pointer -Wno-error=restrict -Wno-error=maybe-uninitialized
                            -Wno-error=stringop-overflow>)
    endif()
  endif()
endfunction()

# kadenzo_library(NAME <target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of our own code; headers are included by their path from src/.
function(kadenzo_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kadenzo_target_warnings(${ARG_NAME})
endfunction()

# A compiler cache for the project's own scripts and CI. Paths under the source folder are hashed
# relative to it and the working folder is left out of the hash, so a clone in another folder (a
# CI checkout) reuses what earlier builds on the same machine compiled.
option(KADENZO_CCACHE "Compile through ccache when it is installed" OFF)
if(KADENZO_CCACHE)
  find_program(KADENZO_CCACHE_PROGRAM ccache)
  if(KADENZO_CCACHE_PROGRAM)
    set(_kadenzo_launcher env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KADENZO_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_kadenzo_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_kadenzo_launcher})
  else()
    message(STATUS "ccache not found: compiling without a cache")
  endif()
endif()

# A faster linker for the project's own scripts and CI: mold links a test program in a fraction of
# the time the system linker takes, and a build links some forty programs. A plain build keeps the
# compiler's default linker.
option(KADENZO_MOLD "Link with mold when it is installed" OFF)
if(KADENZO_MOLD)
  find_program(KADENZO_MOLD_PROGRAM mold)
  if(KADENZO_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "mold not found: linking with the default linker")
  endif()
endif()

# Precompiled headers: the heavy headers that change only with the system (the standard library,
# GoogleTest, Qt, nlohmann-json) are parsed once per target instead of once per source file. Our
# own headers stay out, so that every source still has to include what it uses.
# Off under the sanitizers: with GCC 12 their builds then report flow-based warnings from inside
# precompiled standard headers (std::regex, std::function) that it keeps quiet in system headers.
# Off in a unity build too: a target then has only a batch or two, each parsing the headers once,
# and precompiling them costs more than it saves (a whole build took 30 % longer with them).
if(KADENZO_SANITIZE OR CMAKE_UNITY_BUILD)
  set(_kadenzo_pch_default OFF)
else()
  set(_kadenzo_pch_default ON)
endif()
option(KADENZO_PCH "Precompile the standard, test-framework and Qt headers" ${_kadenzo_pch_default})
set(KADENZO_PCH_STD <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
    <string_view> <unordered_map> <utility> <vector>)
set(KADENZO_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(KADENZO_PCH_JSON <nlohmann/json.hpp>)
set(KADENZO_PCH_QT <QObject> <QString> <QVariant> <QQmlEngine> <QQuickItem> <QQuickWindow>
    <QtQml/qqmlregistration.h> <QtQml/qqmlprivate.h>)
set(KADENZO_PCH_QTTEST <QSignalSpy> <QTest>)

# kadenzo_precompile(<target> [GTEST] [JSON] [QT] [QTTEST])
# Precompiles the standard library headers and the named groups for every source of <target>.
# (The application state's headers bring in nlohmann-json, so most code above the state wants JSON.)
function(kadenzo_precompile target)
  cmake_parse_arguments(ARG "GTEST;JSON;QT;QTTEST" "" "" ${ARGN})
  if(NOT KADENZO_PCH)
    return()
  endif()
  set(_headers ${KADENZO_PCH_STD})
  foreach(_group GTEST JSON QT QTTEST)
    if(ARG_${_group})
      list(APPEND _headers ${KADENZO_PCH_${_group}})
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
