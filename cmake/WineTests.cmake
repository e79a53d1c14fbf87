# halvorix_wine_test(NAME SOURCES file... [PERSONAS win98 nt40 ...] [PERSONAS_ONLY]
#                    [RUN_AS default|unprivileged|locale|reboot|faults] [LIBS lib...]
#                    [TEST_PROPERTIES prop value ...])
#
# A GoogleTest program that loads Halvorix.dll from its own folder under Wine;
# it links the folders' libraries (halvorix_core), so it can also call the
# operations directly, handing each the platform facts it needs.
# Each test of it becomes one ctest test in the shared test prefix. Every
# persona named adds one more ctest test that runs the whole program as that
# Windows version (its name: NAME.PERSONA); HALVORIX_PERSONA tells the program
# which persona it runs as; with PERSONAS_ONLY the program runs only as its
# personas (its tests run as the default persona in another program). RUN_AS
# unprivileged runs it as an unprivileged Unix user with a prefix of that
# user's own (so read-only files and denied access are real); RUN_AS locale
# runs it, serialised, in a prefix whose locale settings the program may
# change; RUN_AS reboot, serialised, in a prefix that tests may restart
# (wineboot -r); RUN_AS faults, serialised, in the prefix whose drives F: and
# O: are the small full and read-only disks (tools/test-media mounts them
# first). TEST_PROPERTIES are added to every ctest test made.
include(GoogleTest)

find_path(HALVORIX_GTEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HALVORIX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The win32-threads C++ library has no std::mutex, which GoogleTest's
  # Notification is made of: one made of a Win32 event goes ahead of it.
  target_compile_options(gtest PUBLIC
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/tests/support/GTestNotification.h>")
endif()

set(HALVORIX_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run)

# halvorix_test_objects(NAME file...): test sources that several test
# programs of an area share, compiled once; a program takes them with
# SOURCES $<TARGET_OBJECTS:NAME>.
function(halvorix_test_objects name)
  add_library(${name} OBJECT ${ARGN})
  halvorix_windows_target(${name})
  target_link_libraries(${name} PRIVATE halvorix_test_support halvorix_core gtest)
endfunction()

function(halvorix_wine_test name)
  cmake_parse_arguments(T "PERSONAS_ONLY" "RUN_AS" "SOURCES;PERSONAS;LIBS;TEST_PROPERTIES" ${ARGN})
  if(NOT T_RUN_AS)
    set(T_RUN_AS default)
  endif()
  add_executable(${name} ${T_SOURCES})
  halvorix_windows_target(${name})
  target_link_libraries(${name} PRIVATE halvorix_test_support halvorix_core gtest gtest_main ${T_LIBS})
  add_dependencies(${name} Halvorix wine_prefixes)

  set(lock "")
  if(T_RUN_AS STREQUAL "locale" OR T_RUN_AS STREQUAL "reboot" OR T_RUN_AS STREQUAL "faults")
    set(lock RESOURCE_LOCK wine_${T_RUN_AS}_prefix)
  endif()
  if(T_PERSONAS_ONLY)
    # no run as the default persona
  elseif(T_RUN_AS STREQUAL "default")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 180
        PROPERTIES TIMEOUT 300 ${T_TEST_PROPERTIES})
  else()
    add_test(NAME ${name}
             COMMAND ${HALVORIX_WINE_RUN} --as ${T_RUN_AS} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${lock} ${T_TEST_PROPERTIES})
  endif()

  foreach(persona ${T_PERSONAS})
    add_test(NAME ${name}.${persona}
             COMMAND ${HALVORIX_WINE_RUN} --as ${T_RUN_AS} --persona ${persona} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}.${persona} PROPERTIES TIMEOUT 300 ${lock} ${T_TEST_PROPERTIES})
  endforeach()
endfunction()
