# Run at install time by contrib/CMakeLists.txt (component exporter): writes the unit with the
# exporter's installed path in ExecStart= and installs it where systemd looks for units, then
# installs the service's settings file under SYSCONFDIR/default unless one is there already.
if(IS_ABSOLUTE "${omba_unit_bindir}")
  set(bindir "${omba_unit_bindir}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${omba_unit_bindir}")
endif()

if(omba_unit_dir_override)
  set(unitdir "${omba_unit_dir_override}")
elseif(omba_systemd_unitdir AND CMAKE_INSTALL_PREFIX STREQUAL omba_systemd_prefix)
  set(unitdir "${omba_systemd_unitdir}")
else()
  set(unitdir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()

file(READ "${omba_unit_source}" unit)
string(REPLACE "ExecStart=/usr/bin/ombatelvoraxml-exporter" "ExecStart=${bindir}/ombatelvoraxml-exporter" unit "${unit}")
file(WRITE "${omba_unit_staging}" "${unit}")
file(INSTALL DESTINATION "${unitdir}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES "${omba_unit_staging}")

if(IS_ABSOLUTE "${omba_sysconfdir}")
  set(sysconfdir "${omba_sysconfdir}")
elseif(omba_sysconfdir STREQUAL "etc" AND (CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/"))
  set(sysconfdir "/etc")
else()
  set(sysconfdir "${CMAKE_INSTALL_PREFIX}/${omba_sysconfdir}")
endif()
get_filename_component(settings_dir "${sysconfdir}/${omba_settings_name}" DIRECTORY)
get_filename_component(settings_file "${omba_settings_name}" NAME)
# An administrator's settings file stays as it is; a package's staging folder never has one.
if(EXISTS "$ENV{DESTDIR}${settings_dir}/${settings_file}")
  message(STATUS "Kept: $ENV{DESTDIR}${settings_dir}/${settings_file}")
else()
  file(INSTALL DESTINATION "${settings_dir}" TYPE FILE
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    RENAME "${settings_file}"
    FILES "${omba_settings_source}")
endif()
