# The release in build/win/release/: halvorix-VERSION-win32.zip (the library
# and the command-line host, both stripped, the function reference and a
# short read-me, under one top folder), halvorix-VERSION-win32-symbols.zip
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

set(manifest "name ${HALVORIX_RELEASE_NAME}\nobjcopy ${CMAKE_OBJCOPY}\nsource ${CMAKE_SOURCE_DIR}\n")
string(APPEND manifest "strip Halvorix.dll $<TARGET_FILE:Halvorix>\nstrip halvorix.exe $<TARGET_FILE:halvorix>\n")
string(APPEND manifest "add README.txt ${CMAKE_BINARY_DIR}/generated/README.txt\n")
string(APPEND manifest "add docs/functions.md ${CMAKE_SOURCE_DIR}/docs/functions.md\n")
foreach(page ${HALVORIX_REFERENCE_PAGES})
  get_filename_component(page_name ${page} NAME)
  string(APPEND manifest "add docs/reference/${page_name} ${page}\n")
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
