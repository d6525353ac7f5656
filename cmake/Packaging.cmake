# The Debian packages, made in the build folder by `cpack -G DEB`, one for each job:
#
#   ombatelvoraxml            (component client): the window, the command-line query, the feed
#                             module they load, their manual pages, the desktop entry, icons and
#                             metainfo;
#   ombatelvoraxml-exporter   (component exporter): the Prometheus exporter, its systemd unit, its
#                             settings file /etc/default/ombatelvoraxml-exporter (a conffile),
#                             its alert rules and manual page;
#   ombatelvoraxml-demo-feed  (component demo_feed): the station simulator and its manual page.
#
# Every file goes under /usr (the unit in /lib/systemd/system, the settings file in /etc), and
# each package's library dependencies are found by dpkg-shlibdeps (from dpkg-dev). Every
# install() names its component; tests/install-components-test.sh checks that none is left out.

set(omba_components client exporter demo_feed)
set(omba_package_client ombatelvoraxml)
set(omba_package_exporter ombatelvoraxml-exporter)
set(omba_package_demo_feed ombatelvoraxml-demo-feed)
# The packages' version: the project's, with a Debian revision.
set(omba_package_release 1)
set(omba_package_version ${PROJECT_VERSION}-${omba_package_release})

# Each package's copyright and changelog, where Debian keeps them. The changelog is the source's,
# contrib/debian/changelog, whose top entry must be the packages' version.
file(STRINGS ${PROJECT_SOURCE_DIR}/contrib/debian/changelog omba_changelog_top LIMIT_COUNT 1)
if(NOT omba_changelog_top MATCHES "^ombatelvoraxml \\(${omba_package_version}\\) ")
  message(FATAL_ERROR "contrib/debian/changelog begins with \"${omba_changelog_top}\": its top "
    "entry must be for the packages' version, ${omba_package_version}")
endif()
find_program(GZIP gzip REQUIRED)
set(package_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${package_changelog}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/contrib/debian/changelog > ${package_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/contrib/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${package_changelog})
foreach(component IN LISTS omba_components)
  install(FILES ${PROJECT_SOURCE_DIR}/contrib/debian/copyright ${package_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${omba_package_${component}}
    COMPONENT ${component})
endforeach()

# The exporter's settings file is a conffile: dpkg keeps an administrator's changes on upgrade
# (and a file written by hand before the package shipped one), and purge removes it. CPack marks
# no file under /etc by itself.
set(omba_exporter_control ${PROJECT_BINARY_DIR}/package-control/exporter)
file(CONFIGURE OUTPUT ${omba_exporter_control}/conffiles
  CONTENT "/etc/${OMBA_EXPORTER_SETTINGS_NAME}\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombatelvoraxml)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OmbaTelvoraXml developers")
# Each package's summary is the first line of its own description: without an empty common
# summary, CPack would put the project's before each.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Absolute destinations (the systemd unit in /lib/systemd/system, the settings file in /etc)
# land in the packages too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${omba_components})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${omba_package_release})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "OmbaTelvoraXml developers <ombatelvoraxml@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS omba_components)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${omba_package_${component}})
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_${c}_PACKAGE_SHLIBDEPS ON)
endforeach()

# Lines as they appear in each package's description, the summary first.
set(omba_about
  "OmbaTelvoraXml asks the current-values feed of the Omba Telvora"
  "remote-monitoring service for one station, known by its IMEI, and shows its"
  "inputs, outputs and counters as a plain-text report in Italian. Only an MD5"
  "digest of the user name and password is sent.")

string(JOIN "\n" CPACK_DEBIAN_CLIENT_DESCRIPTION
  "client of the Omba Telvora station current-values feed"
  ${omba_about}
  ""
  "This package holds the Qt window (ombatelvoraxml) and the command-line query"
  "(ombatelvoraxml-query), with the feed module that both load. The Prometheus"
  "exporter is in ombatelvoraxml-exporter, the station simulator in"
  "ombatelvoraxml-demo-feed.")
install(FILES ${PROJECT_SOURCE_DIR}/contrib/debian/ombatelvoraxml.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ombatelvoraxml COMPONENT client)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window's platform plugins.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")

string(JOIN "\n" CPACK_DEBIAN_EXPORTER_DESCRIPTION
  "Prometheus exporter of Omba Telvora station current values"
  "ombatelvoraxml-exporter asks the current-values feed of the Omba Telvora"
  "remote-monitoring service for one station, known by its IMEI, at each"
  "Prometheus scrape of /probe, and answers with the station's inputs, outputs"
  "and counters as metrics."
  ""
  "It runs as the system service ombatelvoraxml-exporter.service, which the"
  "package installs without enabling it: the service needs its password file"
  "and a feed address in /etc/default/ombatelvoraxml-exporter first. Alert rules"
  "for Prometheus are in /usr/share/ombatelvoraxml-exporter.")
# The zone data that sample times are read with, opened at run time.
set(CPACK_DEBIAN_EXPORTER_PACKAGE_DEPENDS "tzdata")
set(CPACK_DEBIAN_EXPORTER_PACKAGE_SOURCE ombatelvoraxml)
# Maintainer scripts of the unit, as debhelper writes them for a unit that is neither enabled
# nor started on install, and the conffiles list.
set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/contrib/debian/ombatelvoraxml-exporter/postinst
  ${PROJECT_SOURCE_DIR}/contrib/debian/ombatelvoraxml-exporter/prerm
  ${PROJECT_SOURCE_DIR}/contrib/debian/ombatelvoraxml-exporter/postrm
  ${omba_exporter_control}/conffiles)

string(JOIN "\n" CPACK_DEBIAN_DEMO_FEED_DESCRIPTION
  "station simulator of the Omba Telvora current-values feed"
  "ombatelvoraxml-demo-feed serves the current-values feed of the Omba Telvora"
  "remote-monitoring service on loopback for a few simulated stations: some"
  "whose values move over time, one whose values never move and one whose"
  "answers arrive cut in half. The window, the command-line query and the"
  "exporter can be tried against it without an account of the service.")
set(CPACK_DEBIAN_DEMO_FEED_PACKAGE_SOURCE ombatelvoraxml)

# Up to 1.01 the package ombatelvoraxml held the exporter and the demo feed: these packages take
# over their files, and an older ombatelvoraxml cannot stay beside them.
foreach(c EXPORTER DEMO_FEED)
  set(CPACK_DEBIAN_${c}_PACKAGE_BREAKS "ombatelvoraxml (<< ${omba_package_version})")
  set(CPACK_DEBIAN_${c}_PACKAGE_REPLACES "ombatelvoraxml (<< ${omba_package_version})")
endforeach()

include(CPack)
