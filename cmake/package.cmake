# A Debian package of the install tree under a fixed prefix: `cpack -G DEB` in a build
# folder, or `make package` from the top of the source tree. The package only puts files
# in place: it has no maintainer scripts, so installing it starts and enables nothing
# (`/opt/tallyvane/bin/TallyvaneService /INSTALL` registers the systemd unit).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyvane)
set(CPACK_PACKAGE_VENDOR "Tallyvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Computer-inventory agent for Linux")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "TallyvaneService takes the inventory of the machine it runs on (procfs, sysfs,\n"
       "SMBIOS, PCI, dpkg, CUPS), keeps it as one XML document per day and answers a\n"
       "remote inventory server on TCP port 8099.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tallyvane)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(TALLYVANE_PACKAGE_MAINTAINER "Tallyvane maintainers <maintainers@tallyvane.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYVANE_PACKAGE_MAINTAINER}")
find_program(TALLYVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TALLYVANE_DPKG_SHLIBDEPS)
  # The packages of the shared libraries the program really links (libpci3, which brings
  # the pci.ids database, libcups2, libpugixml1v5, libstdc++6...).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libpugixml1v5, libpci3, libcups2")
endif()

include(CPack)
