# Halvorix.dll, the command-line host and the Windows tests run under Wine.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The DLL and its programs import only Windows system libraries: the C++
# runtime, libgcc and winpthreads are linked in.
set(HALVORIX_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
add_compile_options(-Wall -Wextra -O2)

configure_file(${CMAKE_SOURCE_DIR}/extension/HalvorixVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/HalvorixVersion.h @ONLY)

# What every Windows target of the project shares: the source root and the
# generated version header on the include path, the same view of the Windows
# headers, the runtime linked in.
function(halvorix_windows_target target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(${target} PRIVATE ${HALVORIX_STATIC_RUNTIME})
endfunction()

file(GLOB HALVORIX_DLL_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/extension/*.cpp
     ${CMAKE_SOURCE_DIR}/format/*.cpp
     ${CMAKE_SOURCE_DIR}/memory/*.cpp
     ${CMAKE_SOURCE_DIR}/drives/*.cpp
     ${CMAKE_SOURCE_DIR}/files/*.cpp)

# halvorix_library(NAME [DEFINITIONS...]): the extension DLL from all its sources.
function(halvorix_library name)
  add_library(${name} SHARED
      ${HALVORIX_DLL_SOURCES}
      ${CMAKE_SOURCE_DIR}/extension/Halvorix.def
      ${CMAKE_SOURCE_DIR}/extension/Halvorix.rc)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  halvorix_windows_target(${name})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp)
  target_link_libraries(${name} PRIVATE shell32 ole32 uuid)
endfunction()

halvorix_library(Halvorix)
# The same library with test-only keywords that provoke each kind of failure
# and show the extension state; used only by the tests.
halvorix_library(HalvorixProbe HALVORIX_FAULT_PROBES)

add_executable(halvorix ${CMAKE_SOURCE_DIR}/host/HostMain.cpp ${CMAKE_SOURCE_DIR}/host/HostCall.cpp
                        ${CMAKE_SOURCE_DIR}/host/halvorix.rc)
halvorix_windows_target(halvorix)
target_link_libraries(halvorix PRIVATE version)
add_dependencies(halvorix Halvorix)

# Wine prefixes for the tests: created once per build tree, before ctest
# discovers any test (discovery itself runs the test programs under Wine).
set(HALVORIX_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
add_custom_command(
    OUTPUT ${HALVORIX_WINE_DIR}/prefixes.stamp
    COMMAND ${CMAKE_SOURCE_DIR}/tools/make-test-prefixes ${CMAKE_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${HALVORIX_WINE_DIR}/prefixes.stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-test-prefixes
    COMMENT "Creating the Wine test prefixes")
add_custom_target(wine_prefixes ALL DEPENDS ${HALVORIX_WINE_DIR}/prefixes.stamp)

include(cmake/Release.cmake)
include(cmake/WineTests.cmake)
add_subdirectory(tests/support ${CMAKE_BINARY_DIR}/tests/support)
file(GLOB HALVORIX_TEST_AREAS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*/CMakeLists.txt)
foreach(area_file ${HALVORIX_TEST_AREAS})
  get_filename_component(area_dir ${area_file} DIRECTORY)
  get_filename_component(area ${area_dir} NAME)
  add_subdirectory(${area_dir} ${CMAKE_BINARY_DIR}/tests/wine/${area})
endforeach()

file(GLOB HALVORIX_BENCH_DIRS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*/CMakeLists.txt)
foreach(bench_file ${HALVORIX_BENCH_DIRS})
  get_filename_component(bench_dir ${bench_file} DIRECTORY)
  get_filename_component(bench ${bench_dir} NAME)
  add_subdirectory(${bench_dir} ${CMAKE_BINARY_DIR}/bench/${bench})
endforeach()
