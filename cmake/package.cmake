# Two Debian packages from one build, `cpack -G DEB` in a build folder or `make package`
# from the top of the source tree:
#
#   tallyvane-agent    TallyvaneService, without any Qt library; the systemd unit; the
#                      shared part of the install folder (help/, the report images)
#   tallyvane-desktop  Tallyvane (only when the desktop program is built): its menu entry,
#                      icons, /usr/bin/tallyvane and manual page; needs the agent package
#                      of the same version
#
# Both put the install folder at /opt/tallyvane. Its conf/, log/ and report/ are links to
# /etc/opt/tallyvane, /var/log/tallyvane and /var/opt/tallyvane/report, which the agent's
# postinst makes and its purge removes (packaging/agent). The rules below are left out of
# a plain `cmake --install` (EXCLUDE_FROM_ALL): some write to absolute paths.
set(TALLYVANE_DEB_FILES ${CMAKE_SOURCE_DIR}/packaging)

# --- the agent ---------------------------------------------------------------------------
# The report pages' stylesheet and logo, which /var/opt/tallyvane/report/images links to.
install(FILES ${TALLYVANE_REPORT_IMAGES} DESTINATION share/report/images COMPONENT agent EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_PACKAGE_FILES}/Tallyvane.service
  DESTINATION /lib/systemd/system COMPONENT agent EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_DEB_FILES}/copyright ${TALLYVANE_PACKAGE_FILES}/changelog.gz
  DESTINATION /usr/share/doc/tallyvane-agent COMPONENT agent EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_DEB_FILES}/agent/lintian-overrides
  DESTINATION /usr/share/lintian/overrides RENAME tallyvane-agent COMPONENT agent EXCLUDE_FROM_ALL)

# --- the desktop program -----------------------------------------------------------------
if(TARGET Tallyvane)
  install(PROGRAMS ${TALLYVANE_DEB_FILES}/desktop/tallyvane DESTINATION /usr/bin COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_DEB_FILES}/desktop/tallyvane.desktop
    DESTINATION /usr/share/applications COMPONENT desktop EXCLUDE_FROM_ALL)
  foreach(size IN LISTS TALLYVANE_ICON_SIZES)
    install(FILES ${TALLYVANE_PACKAGE_FILES}/icons/${size}x${size}/apps/tallyvane.png
      DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps COMPONENT desktop EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES ${TALLYVANE_PACKAGE_FILES}/tallyvane.1.gz
    DESTINATION /usr/share/man/man1 COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_DEB_FILES}/copyright ${TALLYVANE_PACKAGE_FILES}/changelog.gz
    DESTINATION /usr/share/doc/tallyvane-desktop COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_DEB_FILES}/desktop/lintian-overrides
    DESTINATION /usr/share/lintian/overrides RENAME tallyvane-desktop COMPONENT desktop EXCLUDE_FROM_ALL)
endif()

# --- the packages ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyvane)
set(CPACK_PACKAGE_VENDOR "Tallyvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${TALLYVANE_INSTALL_FOLDER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL agent)
if(TARGET Tallyvane)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tallyvane)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(TALLYVANE_PACKAGE_MAINTAINER "Tallyvane maintainers <maintainers@tallyvane.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYVANE_PACKAGE_MAINTAINER}")
# Maintainer scripts with the modes dpkg expects (0755), whatever the checkout gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packages of the shared libraries each program really links: for the agent libpci3
# (which brings the pci.ids database), libcups2, libpugixml1v5, libstdc++6..., no Qt.
find_program(TALLYVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TALLYVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_AGENT_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libpugixml1v5, libpci3, libcups2")
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
      "${CPACK_DEBIAN_AGENT_PACKAGE_DEPENDS}, libqt6core6, libqt6gui6, libqt6widgets6, libqt6printsupport6, libqt6webenginewidgets6, libqt6pdf6")
endif()
# Until 3.3.0 one package, tallyvane, held both programs.
set(CPACK_DEBIAN_AGENT_PACKAGE_BREAKS "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_AGENT_PACKAGE_REPLACES "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_BREAKS "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES "tallyvane (<< 3.3.0)")

set(CPACK_DEBIAN_AGENT_PACKAGE_NAME tallyvane-agent)
string(CONCAT CPACK_DEBIAN_AGENT_DESCRIPTION
  "computer-inventory agent\n"
  "TallyvaneService takes the inventory of the machine it runs on (procfs, sysfs,\n"
  "SMBIOS, PCI, dpkg, CUPS), keeps it as one XML document per day and answers a\n"
  "remote inventory server on TCP port 8099.\n"
  "\n"
  "It runs unattended as the systemd unit Tallyvane.service and needs no\n"
  "graphical library. Its settings are in /etc/opt/tallyvane, its logs in\n"
  "/var/log/tallyvane and its documents in /var/opt/tallyvane/report.")
set(CPACK_DEBIAN_AGENT_PACKAGE_CONTROL_EXTRA
  ${TALLYVANE_DEB_FILES}/agent/postinst ${TALLYVANE_DEB_FILES}/agent/prerm ${TALLYVANE_DEB_FILES}/agent/postrm)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tallyvane-desktop)
string(CONCAT CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "computer-inventory desktop program\n"
  "Tallyvane shows the inventory of this computer (operating system, installed\n"
  "software, processes, drivers and some thirty classes of hardware) in a\n"
  "category tree, renders HTML reports from templates and answers the same\n"
  "remote inventory server as the agent.\n"
  "\n"
  "A user who cannot write the system's install folder works in a folder of\n"
  "their own, ~/.local/share/tallyvane, with their own settings, logs and\n"
  "reports.")
# The shared install folder comes from the agent package of the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

include(CPack)
cpack_add_component(agent DISPLAY_NAME "Tallyvane agent")
cpack_add_component(desktop DISPLAY_NAME "Tallyvane desktop program" DEPENDS agent)
