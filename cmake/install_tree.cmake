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
install(TARGETS TallyvaneService RUNTIME DESTINATION bin)
if(TARGET Tallyvane)
  install(TARGETS Tallyvane RUNTIME DESTINATION bin)
endif()

# The programs make conf/, log/ and report/ at start when they are missing; the tree has
# them from the beginning all the same, so an installed tree looks like a used one.
install(DIRECTORY DESTINATION conf)
install(DIRECTORY DESTINATION log)
install(DIRECTORY DESTINATION report)
install(FILES
  ${CMAKE_SOURCE_DIR}/assets/images/styles.css
  ${CMAKE_SOURCE_DIR}/assets/images/logo.gif
  DESTINATION report/images)

install(DIRECTORY DESTINATION help)
# Looked for at install time, so the document is shipped as soon as it is written.
install(FILES ${CMAKE_SOURCE_DIR}/assets/help/Tallyvane.html DESTINATION help OPTIONAL)
