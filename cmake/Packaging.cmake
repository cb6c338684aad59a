# Desktop integration and the Debian package. app/ installs the terminal and window
# programs with their resource and shipped configuration; this
# file adds the man page, the desktop entry and the icon, the copyright file and the
# changelog, and the CPack settings behind `make package`.

set(sentry_packaging_source ${PROJECT_SOURCE_DIR}/app/packaging)
set(sentry_packaging_build ${CMAKE_BINARY_DIR}/packaging)

# Debian ships man pages compressed; -n leaves the name and time out, so that the
# same page gives the same bytes.
find_program(SENTRY_GZIP gzip REQUIRED)
configure_file(${sentry_packaging_source}/sentry.1 ${sentry_packaging_build}/sentry.1 @ONLY)
add_custom_command(
  OUTPUT ${sentry_packaging_build}/sentry.1.gz
  COMMAND ${SENTRY_GZIP} -9 -n -k -f sentry.1
  WORKING_DIRECTORY ${sentry_packaging_build}
  DEPENDS ${sentry_packaging_build}/sentry.1
  COMMENT "Compressing the man page"
  VERBATIM
)
add_custom_target(sentry_man ALL DEPENDS ${sentry_packaging_build}/sentry.1.gz)
# sentry-desktop is the same program and has the same page.
file(CREATE_LINK sentry.1.gz ${sentry_packaging_build}/sentry-desktop.1.gz SYMBOLIC)

# The version is native (the package is built here, not by Debian), so its changelog is
# changelog.gz, compressed as the man page is.
add_custom_command(
  OUTPUT ${sentry_packaging_build}/changelog.gz
  COMMAND ${SENTRY_GZIP} -9 -n -c ${sentry_packaging_source}/changelog > changelog.gz
  WORKING_DIRECTORY ${sentry_packaging_build}
  DEPENDS ${sentry_packaging_source}/changelog
  COMMENT "Compressing the changelog"
)
add_custom_target(sentry_changelog ALL DEPENDS ${sentry_packaging_build}/changelog.gz)

install(FILES ${sentry_packaging_build}/sentry.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET sentry-desktop)
  install(FILES ${sentry_packaging_build}/sentry-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${sentry_packaging_source}/copyright ${sentry_packaging_build}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${sentry_packaging_source}/sentry.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sentry)
install(FILES ${sentry_packaging_source}/sentry.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${sentry_packaging_source}/sentry.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The .deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sentry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sentry maintainers")
set(CPACK_PACKAGE_CONTACT "Sentry maintainers <maintainers@users.noreply.c-seed-c185c88c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the one who builds, folders in the package are 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sentry shows a panel to log in with a password and to change it: a login
field, a change form (current, new, repeat) and buttons, answering in message
boxes. Every field shows masks only. It opens a window when a display is
there and runs in the terminal otherwise. Its labels and messages are in
Korean.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the two programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font: FLTK draws Korean only with a face that covers Hangul.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-nanum)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# An administrator's change of the system configuration survives upgrades.
file(WRITE ${sentry_packaging_build}/conffiles "/etc/sentry/sentry.toml\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${sentry_packaging_build}/conffiles)

include(CPack)
