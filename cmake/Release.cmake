# The release package halvorix-VERSION-win32.zip: the library, the command-line
# host, the function reference and a short read-me, under one top folder.
set(HALVORIX_RELEASE_NAME halvorix-${PROJECT_VERSION}-win32)
set(HALVORIX_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(HALVORIX_RELEASE_ZIP ${HALVORIX_RELEASE_DIR}/${HALVORIX_RELEASE_NAME}.zip)
file(GLOB HALVORIX_REFERENCE_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/reference/*.md)

set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/docs/package-readme.txt ${CMAKE_BINARY_DIR}/generated/README.txt
               @ONLY NEWLINE_STYLE CRLF)

find_program(HALVORIX_ZIP zip REQUIRED)
set(stage ${HALVORIX_RELEASE_DIR}/${HALVORIX_RELEASE_NAME})
add_custom_command(
    OUTPUT ${HALVORIX_RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${HALVORIX_RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/docs/reference
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Halvorix> $<TARGET_FILE:halvorix> ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/README.txt ${stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/functions.md ${stage}/docs
    COMMAND ${CMAKE_COMMAND} -E copy ${HALVORIX_REFERENCE_PAGES} ${stage}/docs/reference
    # -X leaves out Unix ownership and times beyond the plain ones.
    COMMAND ${HALVORIX_ZIP} -q -X -r ${HALVORIX_RELEASE_ZIP} ${HALVORIX_RELEASE_NAME}
    WORKING_DIRECTORY ${HALVORIX_RELEASE_DIR}
    DEPENDS Halvorix halvorix ${CMAKE_BINARY_DIR}/generated/README.txt
            ${CMAKE_SOURCE_DIR}/docs/functions.md ${HALVORIX_REFERENCE_PAGES}
    COMMENT "Packing ${HALVORIX_RELEASE_NAME}.zip")
add_custom_target(release_package ALL DEPENDS ${HALVORIX_RELEASE_ZIP})
