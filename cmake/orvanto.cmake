# SPDX-License-Identifier: Apache-2.0
# Helpers that give every library, program, test, fuzz target and benchmark the same shape.

set(ORV_WARNINGS -Wall -Wextra)
if(ORV_WERROR)
  list(APPEND ORV_WARNINGS -Werror)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs Clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
set(ORV_FUZZ_LIST_FILE ${CMAKE_BINARY_DIR}/fuzz_targets.txt)
set_property(GLOBAL PROPERTY ORV_FUZZ_ENTRIES "")

# orv_library(NAME HEADER public.h SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose only visible header is HEADER, included as "<folder>/<header>".
# Other headers of the folder stay private: a stray include from outside fails to build.
function(orv_library name)
  cmake_parse_arguments(A "" "HEADER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} PUBLIC ${ORV_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_HEADER)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    file(MAKE_DIRECTORY ${ORV_PUBLIC_INCLUDE}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${A_HEADER} ${ORV_PUBLIC_INCLUDE}/${rel}/${A_HEADER} SYMBOLIC)
  endif()
endfunction()

# orv_program(NAME SOURCES ... [DEPS ...]): a program in the build tree's bin/; ORV_VERSION holds the
# suite's version text for --version.
function(orv_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE ORV_VERSION="${PROJECT_VERSION}")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# orv_test(NAME SOURCES ... [DEPS ...] [LABELS one of unit, e2e, gui] [ENV VAR=VALUE ...])
# A GoogleTest program; each test case becomes one ctest test with the given labels.
# Tests find the build tree's programs and data through ORV_BIN_DIR, and the sources through ORV_SOURCE_DIR;
# the helpers of tests/support (orvtest.h) are linked into every test.
function(orv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(NOT ORV_TESTS)
    return()
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} orv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # The environment reaches the test (and its discovery) through `cmake -E env`, which takes
  # any number of variables; a list in the ENVIRONMENT property would lose all but the first.
  if(A_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${A_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${A_LABELS}")
endfunction()

# orv_fuzzer(NAME SOURCES ... [DEPS ...] CORPUS dir): a libFuzzer target, built only with ORV_FUZZ.
# scripts/test runs each one briefly on a copy of its seed corpus.
function(orv_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT ORV_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  get_filename_component(corpus ${A_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ORV_FUZZ_ENTRIES "${CMAKE_BINARY_DIR}/fuzz/bin/${name} ${corpus}")
endfunction()

function(orv_finish_fuzz_list)
  get_property(entries GLOBAL PROPERTY ORV_FUZZ_ENTRIES)
  list(JOIN entries "\n" text)
  file(WRITE ${ORV_FUZZ_LIST_FILE} "${text}\n")
endfunction()

# orv_bench(NAME SOURCES ... [DEPS ...] [SELF_TIMED]): a benchmark program in bench/bin/ (never run by
# the tests). It is written on Google Benchmark, or, with SELF_TIMED, has a main() of its own that
# times its cases and prints their ratios (docs/HACKING.md says why for each).
function(orv_bench name)
  cmake_parse_arguments(A "SELF_TIMED" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ORV_BENCH)
    return()
  endif()
  if(NOT A_SELF_TIMED AND NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Helpers several benchmarks share ("support/served_board.h").
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(NOT A_SELF_TIMED)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
endfunction()
