# The install folder, as the programs expect it: they take ".." seen from bin/ (the
# systemd unit's working folder, or the current folder) as their install folder unless an
# AppPath is registered.
#
#   bin/             TallyvaneService (and Tallyvane, once the desktop program is built)
#   conf/            SysInit.ini, written by the programs
#   log/             the daily logs
#   report/          the day documents and the report templates and pages
#   report/images/   the stylesheet and the logo every report page refers to
#   help/            the help document
#
# `cmake --install <build> --prefix <folder>` makes the whole tree. Each rule belongs to
# a component: "common", "agent" and "desktop" are also the three Debian packages
# (cmake/package.cmake), "tree" is only for such an install tree, since the packages lay
# out conf/, log/ and report/ in their own way.
install(TARGETS TallyvaneService RUNTIME DESTINATION bin COMPONENT agent)
if(TARGET Tallyvane)
  install(TARGETS Tallyvane RUNTIME DESTINATION bin COMPONENT desktop)
endif()

# The programs make conf/, log/ and report/ at start when they are missing; the tree has
# them from the beginning all the same, so an installed tree looks like a used one. The
# settings, logs and inventory documents are not for every user of the machine (0750, as
# the programs make them).
set(workingFolderPermissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
install(DIRECTORY DESTINATION conf DIRECTORY_PERMISSIONS ${workingFolderPermissions} COMPONENT tree)
install(DIRECTORY DESTINATION log DIRECTORY_PERMISSIONS ${workingFolderPermissions} COMPONENT tree)
install(DIRECTORY DESTINATION report DIRECTORY_PERMISSIONS ${workingFolderPermissions} COMPONENT tree)
set(TALLYVANE_REPORT_IMAGES
  ${CMAKE_SOURCE_DIR}/assets/images/styles.css
  ${CMAKE_SOURCE_DIR}/assets/images/logo.gif)
install(FILES ${TALLYVANE_REPORT_IMAGES} DESTINATION report/images COMPONENT tree)

# Both programs show the user's guide: it belongs to the shared package.
install(DIRECTORY DESTINATION help COMPONENT common)
# Looked for at install time, so the document is shipped as soon as it is written.
install(FILES ${CMAKE_SOURCE_DIR}/assets/help/Tallyvane.html DESTINATION help COMPONENT common OPTIONAL)
