# The release in build/win/release/: halvorix-VERSION-win32.zip (the library
# and the command-line host, both stripped, a short read-me, the licence, the
# release notes and the function reference as HTML pages, the text files with
# CR LF line ends, under one top folder), halvorix-VERSION-win32-symbols.zip
# (their symbols files) and SHA256SUMS. cmake/pack_release.py packs them from
# the manifest written here, the same bytes from every clone.
set(HALVORIX_RELEASE_NAME halvorix-${PROJECT_VERSION}-win32)
set(HALVORIX_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(HALVORIX_RELEASE_ZIP ${HALVORIX_RELEASE_DIR}/${HALVORIX_RELEASE_NAME}.zip)
set(HALVORIX_RELEASE_MANIFEST ${CMAKE_BINARY_DIR}/generated/release-manifest.txt)
set(HALVORIX_PACK_RELEASE ${CMAKE_SOURCE_DIR}/cmake/pack_release.py)
file(GLOB HALVORIX_REFERENCE_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/reference/*.md)

set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/docs/package-readme.txt ${CMAKE_BINARY_DIR}/generated/README.txt
               @ONLY NEWLINE_STYLE CRLF)

if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "the release needs the toolchain's objcopy")
endif()
# The reference pages are rendered when the release is packed (tools/bootstrap.sh installs it).
find_program(HALVORIX_CMARK cmark-gfm NO_CMAKE_FIND_ROOT_PATH)
if(NOT HALVORIX_CMARK)
  message(FATAL_ERROR "the release needs cmark-gfm (Debian package cmark-gfm) to render the reference")
endif()

set(manifest "name ${HALVORIX_RELEASE_NAME}\nversion ${PROJECT_VERSION}\nobjcopy ${CMAKE_OBJCOPY}\n")
string(APPEND manifest "cmark ${HALVORIX_CMARK}\nsource ${CMAKE_SOURCE_DIR}\n")
string(APPEND manifest "strip Halvorix.dll $<TARGET_FILE:Halvorix>\nstrip halvorix.exe $<TARGET_FILE:halvorix>\n")
string(APPEND manifest "add README.txt ${CMAKE_BINARY_DIR}/generated/README.txt\n")
string(APPEND manifest "text LICENSE.txt ${CMAKE_SOURCE_DIR}/LICENSE.txt\n")
string(APPEND manifest "changes CHANGES.txt ${CMAKE_SOURCE_DIR}/CHANGES.txt\n")
string(APPEND manifest "page docs/index.html ${CMAKE_SOURCE_DIR}/docs/functions.md\n")
string(APPEND manifest "page docs/host.html ${CMAKE_SOURCE_DIR}/docs/host.md\n")
foreach(page ${HALVORIX_REFERENCE_PAGES})
  get_filename_component(page_name ${page} NAME_WE)
  string(APPEND manifest "page docs/reference/${page_name}.html ${page}\n")
endforeach()
file(GENERATE OUTPUT ${HALVORIX_RELEASE_MANIFEST} CONTENT "${manifest}")

# Packed on every build: the archive's time is the last commit's, which no
# file dependency follows. Packing takes well under a second.
# No release leaves the floor: a binary importing a function that Windows 98
# or NT 4.0 lacks stops the packing, naming the function.
add_custom_target(release_package ALL
    COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/check_imports.py ${CMAKE_SOURCE_DIR}/cmake/floor
            $<TARGET_FILE:Halvorix> $<TARGET_FILE:halvorix>
    COMMAND python3 ${HALVORIX_PACK_RELEASE} ${HALVORIX_RELEASE_MANIFEST} ${HALVORIX_RELEASE_DIR}
    BYPRODUCTS ${HALVORIX_RELEASE_ZIP} ${HALVORIX_RELEASE_DIR}/${HALVORIX_RELEASE_NAME}-symbols.zip
               ${HALVORIX_RELEASE_DIR}/SHA256SUMS
    COMMENT "Packing ${HALVORIX_RELEASE_NAME}.zip"
    VERBATIM)
add_dependencies(release_package Halvorix halvorix)
