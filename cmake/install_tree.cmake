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
# a component: "agent" and "desktop" are also the two Debian packages (cmake/package.cmake),
# "tree" is only for such an install tree, since the packages lay out conf/, log/ and
# report/ in their own way.
install(TARGETS TallyvaneService RUNTIME DESTINATION bin COMPONENT agent)
if(TARGET Tallyvane)
  install(TARGETS Tallyvane RUNTIME DESTINATION bin COMPONENT desktop)
endif()

# The programs make conf/, log/ and report/ at start when they are missing; the tree has
# them from the beginning all the same, so an installed tree looks like a used one.
install(DIRECTORY DESTINATION conf COMPONENT tree)
install(DIRECTORY DESTINATION log COMPONENT tree)
install(DIRECTORY DESTINATION report COMPONENT tree)
set(TALLYVANE_REPORT_IMAGES
  ${CMAKE_SOURCE_DIR}/assets/images/styles.css
  ${CMAKE_SOURCE_DIR}/assets/images/logo.gif)
install(FILES ${TALLYVANE_REPORT_IMAGES} DESTINATION report/images COMPONENT tree)

install(DIRECTORY DESTINATION help COMPONENT agent)
# Looked for at install time, so the document is shipped as soon as it is written.
install(FILES ${CMAKE_SOURCE_DIR}/assets/help/Tallyvane.html DESTINATION help COMPONENT agent OPTIONAL)
