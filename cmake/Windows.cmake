# Halvorix.dll, the command-line host and the Windows tests run under Wine.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The DLL and its programs import only Windows system libraries: the C++
# runtime, libgcc and winpthreads are linked in.
set(HALVORIX_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
add_compile_options(-Wall -Wextra -O2)

file(GLOB HALVORIX_DLL_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/extension/*.cpp
     ${CMAKE_SOURCE_DIR}/format/*.cpp
     ${CMAKE_SOURCE_DIR}/memory/*.cpp
     ${CMAKE_SOURCE_DIR}/drives/*.cpp
     ${CMAKE_SOURCE_DIR}/files/*.cpp)

add_library(Halvorix SHARED
    ${HALVORIX_DLL_SOURCES}
    ${CMAKE_SOURCE_DIR}/extension/Halvorix.def
    ${CMAKE_SOURCE_DIR}/extension/Halvorix.rc)
set_target_properties(Halvorix PROPERTIES PREFIX "" OUTPUT_NAME Halvorix)
target_include_directories(Halvorix PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(Halvorix PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_options(Halvorix PRIVATE ${HALVORIX_STATIC_RUNTIME} -Wl,--no-insert-timestamp)
target_link_libraries(Halvorix PRIVATE shell32 ole32 uuid)

# The same library with test-only keywords that provoke each kind of failure
# and show the extension state; used only by the tests.
add_library(HalvorixProbe SHARED
    ${HALVORIX_DLL_SOURCES}
    ${CMAKE_SOURCE_DIR}/extension/Halvorix.def
    ${CMAKE_SOURCE_DIR}/extension/Halvorix.rc)
set_target_properties(HalvorixProbe PROPERTIES PREFIX "" OUTPUT_NAME HalvorixProbe)
target_include_directories(HalvorixProbe PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(HalvorixProbe PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 HALVORIX_FAULT_PROBES)
target_link_options(HalvorixProbe PRIVATE ${HALVORIX_STATIC_RUNTIME} -Wl,--no-insert-timestamp)
target_link_libraries(HalvorixProbe PRIVATE shell32 ole32 uuid)

add_executable(halvorix ${CMAKE_SOURCE_DIR}/host/HostMain.cpp ${CMAKE_SOURCE_DIR}/host/HostCall.cpp)
target_include_directories(halvorix PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(halvorix PRIVATE ${HALVORIX_STATIC_RUNTIME})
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
