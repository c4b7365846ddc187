# Installing and packaging: the program, its manual page (gzipped, as Debian
# ships manual pages) and, for the Debian package, the copyright and changelog
# files that every package carries.
include(GNUInstallDirs)
set(BW_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/brindleway)

install(TARGETS brindleway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(BW_GZIP gzip REQUIRED)
set(BW_MANUAL_GZ ${CMAKE_BINARY_DIR}/brindleway.1.gz)
add_custom_command(OUTPUT ${BW_MANUAL_GZ}
  COMMAND sh -c "'${BW_GZIP}' -9n -c '${CMAKE_SOURCE_DIR}/doc/brindleway.1' > '${BW_MANUAL_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/brindleway.1
  COMMENT "Compressing the manual page"
  VERBATIM)
set(BW_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${BW_CHANGELOG_GZ}
  COMMAND sh -c "'${BW_GZIP}' -9n -c '${CMAKE_CURRENT_LIST_DIR}/changelog' > '${BW_CHANGELOG_GZ}'"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(installed_documents ALL DEPENDS ${BW_MANUAL_GZ} ${BW_CHANGELOG_GZ})

install(FILES ${BW_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${BW_DOC_DIR})
install(FILES ${BW_CHANGELOG_GZ} DESTINATION ${BW_DOC_DIR} RENAME changelog.Debian.gz)

# cpack -G DEB (scripts/build-deb.sh runs it).
set(BW_PACKAGE_MAINTAINER "The Brindleway developers <brindleway@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME brindleway)
set(CPACK_PACKAGE_VENDOR "The Brindleway developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BW_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack every ZIP archive in a folder")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps works out the libraries and the versions of their symbols;
# LZMA data without an end marker needs liblzma's LZMA1EXT filter, which
# came with 5.4.0 and adds no symbol, so that version is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblzma5 (>= 5.4.0)")
file(READ ${CMAKE_CURRENT_LIST_DIR}/description BW_LONG_DESCRIPTION)
# The summary becomes the first line of the Description field, this text the
# rest (CPack indents it; an empty line becomes the " ." paragraph break).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${BW_LONG_DESCRIPTION}")
include(CPack)
