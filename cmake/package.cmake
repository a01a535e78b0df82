# Installing and packaging the native face: the command, its manual page (gzipped), the
# shell completions, and the Debian package that `cpack -G DEB` makes of the same, with
# the files a Debian package carries (copyright, changelog) and a stripped binary.
include(GNUInstallDirs)

set(TABLOAD_PACKAGE_MAINTAINER "tabload developers <tabload-developers@example.org>"
    CACHE STRING "Maintainer of the Debian package: a name and a mail address that reaches them")
# The date of the package's changelog entry: the build's, or SOURCE_DATE_EPOCH's when set.
string(TIMESTAMP TABLOAD_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(TABLOAD_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/docs/changelog.in ${TABLOAD_PACKAGE_DIR}/changelog @ONLY)
# gzip -n: no name or time stamp inside, so the same sources give the same bytes.
add_custom_command(
  OUTPUT ${TABLOAD_PACKAGE_DIR}/tabload.1.gz ${TABLOAD_PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/tabload.1 > ${TABLOAD_PACKAGE_DIR}/tabload.1.gz
  COMMAND gzip -9n -c ${TABLOAD_PACKAGE_DIR}/changelog > ${TABLOAD_PACKAGE_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tabload.1 ${TABLOAD_PACKAGE_DIR}/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(tabload_package_files ALL
  DEPENDS ${TABLOAD_PACKAGE_DIR}/tabload.1.gz ${TABLOAD_PACKAGE_DIR}/changelog.gz)

install(TARGETS tabload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TABLOAD_PACKAGE_DIR}/tabload.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TABLOAD_COMPLETION_DIR}/tabload DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${TABLOAD_COMPLETION_DIR}/_tabload DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${CMAKE_SOURCE_DIR}/docs/copyright ${TABLOAD_PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tabload)

set(CPACK_PACKAGE_NAME tabload)
set(CPACK_PACKAGE_VENDOR "tabload developers")
set(CPACK_PACKAGE_CONTACT "${TABLOAD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TABLOAD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load delimited and fixed-width text files into SQL tables")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tabload loads delimited and fixed-width text files into tables of an SQLite\n"
       "database or a PostgreSQL server, one row per line, converting each column by\n"
       "its format (numbers with trailing signs or decimal commas, quoted text, dates\n"
       "and times read by a pattern). It also converts the data files of cash\n"
       "registers to and from host text, writes the scripts of their FTP and\n"
       "line-driver transfers, and counts the lines of text files.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the package's binary carries no debug sections
set(CPACK_GENERATOR DEB)
include(CPack)
