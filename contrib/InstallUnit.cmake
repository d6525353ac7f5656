# Run at install time by contrib/CMakeLists.txt: writes the unit with the exporter's installed
# path in ExecStart= and installs it where systemd looks for units.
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
