# Warnings are errors in every target we own: a clean build stays clean.
add_library(tenrec_warnings INTERFACE)
target_compile_options(tenrec_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough -Werror)
# GCC 12 at -O2/-O3 reports false -Wrestrict / -Warray-bounds / -Wstringop-* findings
# findings inside libstdc++ (std::string concatenation, vector insert; GCC PR 105651,
# 107852). They say nothing about our code, so optimised GCC builds leave them out.
# -Wnull-dereference joins them there: at -O3 GCC 12 reports "potential null pointer
# dereference" inside code it inlined from libstdc++ and GoogleTest (istreambuf_iterator,
# vector<path>::insert, reverse_iterator, AssertionResult) in ordinary test and library code.
# Clang's -Wnull-dereference still runs in the fuzz build.
target_compile_options(tenrec_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-null-dereference>)

# Sanitizer builds pass -DTENREC_SANITIZE=ON (see CMakePresets.json).
option(TENREC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TENREC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The ThreadSanitizer build (preset tsan). -O1 keeps the instrumented tests quick enough to
# run in CI; Debug alone would be -O0.
option(TENREC_TSAN "Build with ThreadSanitizer" OFF)
if(TENREC_TSAN)
  if(TENREC_SANITIZE)
    message(FATAL_ERROR "TENREC_TSAN and TENREC_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
  # Debug at -O1: GCC's null-dereference findings are left out as in the optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(tenrec_warnings INTERFACE -Wno-null-dereference)
  endif()
endif()

# The libFuzzer build (preset fuzz, clang only): everything carries the fuzzer's coverage
# instrumentation with ASan and UBSan; only the fuzz targets link libFuzzer's main.
option(TENREC_FUZZ "Instrument everything for libFuzzer (clang) with ASan and UBSan" OFF)
if(TENREC_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TENREC_FUZZ needs clang (libFuzzer): use the fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# tenrec_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(tenrec_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main tenrec_warnings)
  # The label names the suite, so a preset can run some suites (tsan) by label.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${T_NAME})
endfunction()
