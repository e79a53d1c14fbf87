# Native Linux build of the code that needs no Windows, with sanitizers, its
# unit tests and (with clang) libFuzzer targets.
find_package(GTest REQUIRED)
include(GoogleTest)

set(HALVORIX_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-Wall -Wextra -g -O1)

# The folders' libraries as on Windows, each with its layer's include root:
# portable/ whole, every source and every header on its own, and what of
# base/ builds without Windows.
include(cmake/Layers.cmake)
set(HALVORIX_NATIVE_base ${CMAKE_SOURCE_DIR}/base/OsXmmState.cpp)
file(GLOB HALVORIX_NATIVE_portable CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/portable/*.cpp)
add_library(halvorix_core INTERFACE)
target_include_directories(halvorix_core INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(halvorix_core INTERFACE ${HALVORIX_SANITIZERS})
target_link_options(halvorix_core INTERFACE ${HALVORIX_SANITIZERS})
foreach(layer base portable)
  if(NOT HALVORIX_NATIVE_${layer})
    continue()
  endif()
  halvorix_layer_library(${layer} ${HALVORIX_NATIVE_${layer}})
  target_include_directories(halvorix_${layer} PRIVATE ${HALVORIX_ROOT_${layer}})
  target_compile_options(halvorix_${layer} PRIVATE ${HALVORIX_SANITIZERS})
  target_link_libraries(halvorix_core INTERFACE halvorix_${layer})
endforeach()

halvorix_header_units(portable portable_header_units)
add_library(halvorix_portable_headers OBJECT ${portable_header_units})
target_include_directories(halvorix_portable_headers PRIVATE ${HALVORIX_ROOT_portable})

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
