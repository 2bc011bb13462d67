# Three Debian packages from one build, `cpack -G DEB` in a build folder or `make package`
# from the top of the source tree:
#
#   tallyvane-common   (Architecture: all) what both programs share: help/, the report
#                      images, and the working folders conf/, log/ and report/, which its
#                      maintainer scripts make and its purge removes (packaging/common)
#   tallyvane-agent    TallyvaneService, without any Qt library; the systemd unit and its
#                      manual page; needs tallyvane-common of the same version
#   tallyvane-desktop  Tallyvane (only when the desktop program is built): its menu entry,
#                      icons, /usr/bin/tallyvane and manual page; needs tallyvane-common of
#                      the same version and only suggests the agent, so that installing the
#                      desktop program never installs or starts a service
#
# All three put the install folder at /opt/tallyvane. Its conf/, log/ and report/ are links
# to /etc/opt/tallyvane, /var/log/tallyvane and /var/opt/tallyvane/report, readable by root
# and the group adm only. The rules below are left out of a plain `cmake --install`
# (EXCLUDE_FROM_ALL): some write to absolute paths.
set(TALLYVANE_DEB_FILES ${CMAKE_SOURCE_DIR}/packaging)

# --- what both programs share ------------------------------------------------------------
# The report pages' stylesheet and logo, which /var/opt/tallyvane/report/images links to.
# help/ comes from cmake/install_tree.cmake.
install(FILES ${TALLYVANE_REPORT_IMAGES} DESTINATION share/report/images COMPONENT common EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_DEB_FILES}/copyright ${TALLYVANE_PACKAGE_FILES}/changelog.gz
  DESTINATION /usr/share/doc/tallyvane-common COMPONENT common EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_DEB_FILES}/common/lintian-overrides
  DESTINATION /usr/share/lintian/overrides RENAME tallyvane-common COMPONENT common EXCLUDE_FROM_ALL)

# --- the agent ---------------------------------------------------------------------------
install(FILES ${TALLYVANE_PACKAGE_FILES}/Tallyvane.service
  DESTINATION /lib/systemd/system COMPONENT agent EXCLUDE_FROM_ALL)
install(FILES ${TALLYVANE_PACKAGE_FILES}/TallyvaneService.8.gz
  DESTINATION /usr/share/man/man8 COMPONENT agent EXCLUDE_FROM_ALL)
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
  # The vector drawing the sizes above come from.
  install(FILES ${TALLYVANE_PACKAGE_FILES}/icons/scalable/apps/tallyvane.svg
    DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_PACKAGE_FILES}/tallyvane.1.gz
    DESTINATION /usr/share/man/man1 COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_DEB_FILES}/copyright ${TALLYVANE_PACKAGE_FILES}/changelog.gz
    DESTINATION /usr/share/doc/tallyvane-desktop COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${TALLYVANE_DEB_FILES}/desktop/lintian-overrides
    DESTINATION /usr/share/lintian/overrides RENAME tallyvane-desktop COMPONENT desktop EXCLUDE_FROM_ALL)
endif()

# --- the programs, stripped as Debian strips them ----------------------------------------
# Without their debugging information and without the compilers' .comment and .note
# sections (CPACK_STRIP_FILES would leave those); run on the staged copy, after
# cmake/install_tree.cmake's rule put it there.
function(tallyvane_strip_program target component)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
                  RESULT_VARIABLE stripped)
                if(NOT stripped EQUAL 0)
                  message(FATAL_ERROR \"${target} cannot be stripped\")
                endif()"
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
tallyvane_strip_program(TallyvaneService agent)
if(TARGET Tallyvane)
  tallyvane_strip_program(Tallyvane desktop)
endif()

# --- the same bytes from every build of one commit ---------------------------------------
# CPack's DEB generator gives every member of the archives and of data.tar the time of
# SOURCE_DATE_EPOCH, owner root:root and a sorted order; the time is the changelog's newest
# entry, unless the environment names one. (The modes come from the files cpack stages,
# which follow the umask: `make package` builds with umask 022.)
file(STRINGS ${TALLYVANE_DEB_FILES}/changelog changelogTrailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" changelogDate "${changelogTrailer}")
execute_process(COMMAND date -u -d "${changelogDate}" +%s
  OUTPUT_VARIABLE TALLYVANE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dateParsed)
if(NOT dateParsed EQUAL 0 OR NOT TALLYVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog's newest entry has no date that `date` reads: \"${changelogDate}\"")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackSourceDate.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "# Written by cmake/package.cmake: the packages' file times.\n"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${TALLYVANE_SOURCE_DATE_EPOCH})\n"
  "endif()\n")

# --- the packages ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyvane)
set(CPACK_PACKAGE_VENDOR "Tallyvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${TALLYVANE_INSTALL_FOLDER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common agent)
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
# Each package depends on tallyvane-common of its own version (the components' DEPENDS
# below); the desktop program never depends on the agent.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Until 3.3.0 one package, tallyvane, held both programs; in 3.3.0 tallyvane-agent held
# help/ and the report images, which tallyvane-common holds now (the files move between
# packages: Breaks and Replaces on the versions that had them).
set(CPACK_DEBIAN_COMMON_PACKAGE_BREAKS "tallyvane (<< 3.3.0), tallyvane-agent (<< 3.4.0)")
set(CPACK_DEBIAN_COMMON_PACKAGE_REPLACES "tallyvane (<< 3.3.0), tallyvane-agent (<< 3.4.0)")
set(CPACK_DEBIAN_AGENT_PACKAGE_BREAKS "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_AGENT_PACKAGE_REPLACES "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_BREAKS "tallyvane (<< 3.3.0)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES "tallyvane (<< 3.3.0)")

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME tallyvane-common)
set(CPACK_DEBIAN_COMMON_PACKAGE_ARCHITECTURE all)
string(CONCAT CPACK_DEBIAN_COMMON_DESCRIPTION
  "computer-inventory system, shared files\n"
  "Tallyvane takes the inventory of a computer's hardware and software. This\n"
  "package holds what its agent (tallyvane-agent) and its desktop program\n"
  "(tallyvane-desktop) share: the install folder /opt/tallyvane with the\n"
  "user's guide and the pictures of the report pages, and the working folders\n"
  "/etc/opt/tallyvane, /var/log/tallyvane and /var/opt/tallyvane/report,\n"
  "which only root and the group adm may read.")
set(CPACK_DEBIAN_COMMON_PACKAGE_CONTROL_EXTRA
  ${TALLYVANE_DEB_FILES}/common/postinst ${TALLYVANE_DEB_FILES}/common/postrm)

set(CPACK_DEBIAN_AGENT_PACKAGE_NAME tallyvane-agent)
string(CONCAT CPACK_DEBIAN_AGENT_DESCRIPTION
  "computer-inventory agent\n"
  "TallyvaneService takes the inventory of the machine it runs on (procfs, sysfs,\n"
  "SMBIOS, PCI, dpkg, CUPS), keeps it as one XML document per day and answers a\n"
  "remote inventory server on TCP port 8099.\n"
  "\n"
  "It runs unattended as the sandboxed systemd unit Tallyvane.service and needs\n"
  "no graphical library. Its settings are in /etc/opt/tallyvane, its logs in\n"
  "/var/log/tallyvane and its documents in /var/opt/tallyvane/report.")
set(CPACK_DEBIAN_AGENT_PACKAGE_CONTROL_EXTRA
  ${TALLYVANE_DEB_FILES}/agent/postinst ${TALLYVANE_DEB_FILES}/agent/prerm ${TALLYVANE_DEB_FILES}/agent/postrm)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tallyvane-desktop)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS tallyvane-agent)
string(CONCAT CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "computer-inventory desktop program\n"
  "Tallyvane shows the inventory of this computer (operating system, installed\n"
  "software, processes, drivers and some thirty classes of hardware) in a\n"
  "category tree, renders HTML reports from templates and answers the same\n"
  "remote inventory server as the agent.\n"
  "\n"
  "A user who cannot write the system's install folder works in a folder of\n"
  "their own, ~/.local/share/tallyvane, with their own settings, logs and\n"
  "reports. The agent, which runs as a service, is a package of its own\n"
  "(tallyvane-agent).")

include(CPack)
cpack_add_component(common DISPLAY_NAME "Tallyvane shared files")
cpack_add_component(agent DISPLAY_NAME "Tallyvane agent" DEPENDS common)
cpack_add_component(desktop DISPLAY_NAME "Tallyvane desktop program" DEPENDS common)
