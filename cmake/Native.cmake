# Native Linux build of the code that needs no Windows, with sanitizers, its
# unit tests and (with clang) libFuzzer targets.
find_package(GTest REQUIRED)
include(GoogleTest)

set(HALVORIX_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-Wall -Wextra -g -O1)

add_library(halvorix_core STATIC ${HALVORIX_PORTABLE_SOURCES})
target_include_directories(halvorix_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(halvorix_core PUBLIC ${HALVORIX_SANITIZERS})
target_link_options(halvorix_core PUBLIC ${HALVORIX_SANITIZERS})

file(GLOB HALVORIX_NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp)
add_executable(halvorix_native_tests ${HALVORIX_NATIVE_TESTS})
target_link_libraries(halvorix_native_tests PRIVATE halvorix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(halvorix_native_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)

# Fuzz targets: tests/fuzz/fuzz_NAME.cpp, each run for a bounded number of inputs.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(HALVORIX_FUZZ_RUNS 200000 CACHE STRING "inputs per fuzz target in the test suite")
  file(GLOB HALVORIX_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
  foreach(fuzz_source ${HALVORIX_FUZZERS})
    get_filename_component(fuzz ${fuzz_source} NAME_WE)
    add_executable(${fuzz} ${fuzz_source})
    target_link_libraries(${fuzz} PRIVATE halvorix_core)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${fuzz} COMMAND ${fuzz} -runs=${HALVORIX_FUZZ_RUNS} -seed=1 -max_len=64)
    set_tests_properties(${fuzz} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
