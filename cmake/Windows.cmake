# Halvorix.dll, the command-line host and the Windows tests run under Wine.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The DLL and its programs import only Windows system libraries: the C++
# runtime and libgcc are linked in.
set(HALVORIX_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
add_compile_options(-Wall -Wextra -O2)
# Debug information for the symbols files of the release (the shipped
# binaries are stripped). Paths in it name the default layout, not the folder
# of this clone, so every clone builds the same bytes.
add_compile_options(-g -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/halvorix
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/halvorix/build/win)

configure_file(${CMAKE_SOURCE_DIR}/extension/HalvorixVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/HalvorixVersion.h @ONLY)

# The library and the host see the declarations of Windows 98 and NT 4.0
# only, so a later function cannot be imported by accident (one that some
# systems lack is bound at run time through base/OptionalExport.h).
# Tests and benchmarks, which only run under Wine, also call later functions
# to look at what the library did.
set(HALVORIX_WINDOWS_FLOOR 0x0400)
set(HALVORIX_WINDOWS_TEST_VERSION 0x0601)

# What every Windows target of the project shares: one include root (the
# source tree and the generated version header, or with INCLUDE_ROOT the
# folder of links that a layer sees), the same view of the Windows headers,
# the runtime linked in.
function(halvorix_windows_target target)
  cmake_parse_arguments(W "" "INCLUDE_ROOT" "" ${ARGN})
  if(W_INCLUDE_ROOT)
    target_include_directories(${target} PRIVATE ${W_INCLUDE_ROOT})
    # Debug information names the source tree, not the links.
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${W_INCLUDE_ROOT}=/halvorix)
  else()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(version ${HALVORIX_WINDOWS_FLOOR})
  if(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
    set(version ${HALVORIX_WINDOWS_TEST_VERSION})
  endif()
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=${version} WINVER=${version})
  # No link time in the PE header: the same sources give the same bytes.
  target_link_options(${target} PRIVATE ${HALVORIX_STATIC_RUNTIME} -Wl,--no-insert-timestamp)
endfunction()

include(cmake/Layers.cmake)

# One library per folder, compiled once: both DLLs are made of them, and the
# tests and benchmarks link them and give each operation what it needs. The
# entry points and the library's state are compiled only into the DLLs.
foreach(layer ${HALVORIX_LAYERS})
  file(GLOB layer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
  list(REMOVE_ITEM layer_sources ${CMAKE_SOURCE_DIR}/extension/EntryPoints.cpp
       ${CMAKE_SOURCE_DIR}/extension/NoAddedRows.cpp)
  halvorix_layer_library(${layer} ${layer_sources})
  halvorix_windows_target(halvorix_${layer} INCLUDE_ROOT ${HALVORIX_ROOT_${layer}})

  halvorix_header_units(${layer} header_units)
  add_library(halvorix_${layer}_headers OBJECT ${header_units})
  halvorix_windows_target(halvorix_${layer}_headers INCLUDE_ROOT ${HALVORIX_ROOT_${layer}})
endforeach()
target_link_libraries(halvorix_files PUBLIC shell32 ole32 uuid)
halvorix_write_layer_table()
# The same table read back: every include of the folders checked, each one
# that runs past its layer named by file and line.
add_test(NAME layer_includes
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layers/check_layers.py ${HALVORIX_LAYER_DIR}/table.txt
                 ${CMAKE_SOURCE_DIR})
add_test(NAME layer_includes_caught
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layers/check_layers_tests.py
                 ${CMAKE_SOURCE_DIR}/tests/layers/check_layers.py ${HALVORIX_LAYER_DIR}/table.txt)
# The Windows tree's checks that run no Windows program: tools/test.sh runs
# them where Wine cannot run.
set_tests_properties(layer_includes layer_includes_caught PROPERTIES LABELS no-wine)

# Every layer's library, for the tests and benchmarks (no entry points, no
# library state: the tests hand each operation what it needs).
add_library(halvorix_core INTERFACE)
target_link_libraries(halvorix_core INTERFACE halvorix_extension)

# The string table and version information of both DLLs.
add_library(halvorix_resources OBJECT ${CMAKE_SOURCE_DIR}/extension/Halvorix.rc)
halvorix_windows_target(halvorix_resources INCLUDE_ROOT ${HALVORIX_ROOT_extension})

# halvorix_library(NAME ROWS_SOURCE): an extension DLL: the entry points, the
# file of its added rows and the libraries of every layer.
function(halvorix_library name rows_source)
  add_library(${name} SHARED
      ${CMAKE_SOURCE_DIR}/extension/EntryPoints.cpp
      ${rows_source}
      ${CMAKE_SOURCE_DIR}/extension/Halvorix.def
      $<TARGET_OBJECTS:halvorix_resources>)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  halvorix_windows_target(${name} INCLUDE_ROOT ${HALVORIX_ROOT_extension})
  target_link_libraries(${name} PRIVATE halvorix_extension)
endfunction()

halvorix_library(Halvorix ${CMAKE_SOURCE_DIR}/extension/NoAddedRows.cpp)

# Loading the DLL and calling it as the interpreter does, and reading the
# host's command line in the ANSI code page: the command-line host, the
# tests and the benchmarks share it.
add_library(halvorix_host STATIC ${CMAKE_SOURCE_DIR}/host/HostCall.cpp ${CMAKE_SOURCE_DIR}/host/CommandLine.cpp
                                 ${CMAKE_SOURCE_DIR}/host/CodePage.cpp)
halvorix_windows_target(halvorix_host INCLUDE_ROOT ${HALVORIX_ROOT_host})

add_executable(halvorix
    ${CMAKE_SOURCE_DIR}/host/Main.cpp ${CMAKE_SOURCE_DIR}/host/Options.cpp ${CMAKE_SOURCE_DIR}/host/Advice.cpp
    ${CMAKE_SOURCE_DIR}/host/BatchInput.cpp ${CMAKE_SOURCE_DIR}/host/Versions.cpp
    ${CMAKE_SOURCE_DIR}/host/halvorix.rc)
halvorix_windows_target(halvorix INCLUDE_ROOT ${HALVORIX_ROOT_host})
target_link_libraries(halvorix PRIVATE halvorix_host version)
add_dependencies(halvorix Halvorix)

# Wine prefixes for the tests: created once per build tree, before ctest
# discovers any test (discovery itself runs the test programs under Wine).
# The script writes the stamp; where this kernel runs no 32-bit program it
# makes none and writes none, so every build asks again.
set(HALVORIX_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
add_custom_command(
    OUTPUT ${HALVORIX_WINE_DIR}/prefixes.stamp
    COMMAND ${CMAKE_SOURCE_DIR}/tools/make-test-prefixes ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-test-prefixes ${CMAKE_SOURCE_DIR}/tools/lib/test-prefixes.sh
            ${CMAKE_SOURCE_DIR}/tools/lib/ia32.sh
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
