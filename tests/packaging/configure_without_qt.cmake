# cmake -DSOURCE=<source folder> -DBUILD=<scratch folder> -P configure_without_qt.cmake
#
# Configures the project with the desktop program off and Qt out of reach: a layer below
# the desktop that asks for Qt fails here. The configured tree must offer the agent and
# the core's tests, and no desktop target.
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DTALLYVANE_DESKTOP=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
          -DTALLYVANE_TESTS=ON -DTALLYVANE_SANITIZE=OFF
  RESULT_VARIABLE configured
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring without Qt failed:\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target help
  RESULT_VARIABLE listed
  OUTPUT_VARIABLE targets
  ERROR_VARIABLE targets)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "the targets of the build without Qt cannot be listed:\n${targets}")
endif()
foreach(wanted TallyvaneService test_core_base test_service test_packaging tallyvane_package_files)
  if(NOT targets MATCHES "\\.\\.\\. ${wanted}\n")
    message(FATAL_ERROR "the build without Qt has no target ${wanted}:\n${targets}")
  endif()
endforeach()
foreach(unwanted Tallyvane tv_desktop tv_reports test_desktop tallyvane_make_icons)
  if(targets MATCHES "\\.\\.\\. ${unwanted}\n")
    message(FATAL_ERROR "the build without Qt has the Qt target ${unwanted}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD})
