# The Debian package, made in the build folder by `cpack -G DEB`: every installed file
# (programs, feed module, desktop entry, icons, metainfo, manual pages, the exporter's unit)
# under /usr, with its library dependencies found by dpkg-shlibdeps (from dpkg-dev).

# The package's copyright and changelog, where Debian keeps them.
find_program(GZIP gzip)
set(package_docdir ${CMAKE_INSTALL_DATADIR}/doc/ombatelvoraxml)
set(package_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${package_changelog}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/contrib/debian/changelog > ${package_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/contrib/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${package_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/contrib/debian/copyright ${package_changelog}
  DESTINATION ${package_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombatelvoraxml)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OmbaTelvoraXml developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of the Omba Telvora station current-values feed")
# Lines as they appear in the package's description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "OmbaTelvoraXml asks the current-values feed of the Omba Telvora"
  "remote-monitoring service for one station, known by its IMEI, and shows its"
  "inputs, outputs and counters as a plain-text report in Italian. Only an MD5"
  "digest of the user name and password is sent."
  ""
  "The package holds the Qt window (ombatelvoraxml), the command-line query"
  "(ombatelvoraxml-query), a Prometheus exporter with its systemd unit"
  "(ombatelvoraxml-exporter) and a station simulator to try them with"
  "(ombatelvoraxml-demo-feed).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Absolute destinations (the systemd unit in /lib/systemd/system) land in the package too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "OmbaTelvoraXml developers <ombatelvoraxml@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window's platform plugins, and the
# zone data that the exporter reads sample times with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, tzdata")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Maintainer scripts of our own for the exporter's unit; they also take the place of CPack's,
# which would run ldconfig for the feed module although it is not on the library path.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/contrib/debian/postinst
  ${PROJECT_SOURCE_DIR}/contrib/debian/prerm
  ${PROJECT_SOURCE_DIR}/contrib/debian/postrm)

include(CPack)
