# Debian packages by CPack (cmake --build B --target package, or cpack in B), one per component group:
#   updater        the process (sbin), its manual page, the systemd units, the init script, the udev rule, the
#                  device tools (busctl for the first-boot provisioning, settingsctl, devdata, fwpush) and the
#                  maintainer scripts that make the user updater and the storage and credential folders;
#   updater-tools  the host tools (fwimage, discover, devbox).
# Architecture from the target (armhf in the cross build); dependencies from dpkg-shlibdeps, which finds the
# armhf libraries installed by scripts/setup-armhf. The texts name the installed paths, so a package build
# configures with -DCMAKE_INSTALL_PREFIX=/usr (checked before packing, with the release data:
# cmake/package_checks.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "updater maintainers <updater@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_PROCESS_GROUP updater)
set(CPACK_COMPONENT_DEVICE-TOOLS_GROUP updater)
set(CPACK_COMPONENT_HOST-TOOLS_GROUP tools)
set(CPACK_COMPONENTS_ALL process device-tools)
if(UPDATER_BUILD_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL host-tools)
endif()

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)  # the panel keeps no debug information in its flash
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME updater)
set(CPACK_DEBIAN_UPDATER_DESCRIPTION "firmware-update process of the door-intercom panel
Receives firmware images over the local MQTT bus, writes them into the spare flash partition, verifies
them and reports the outcome; runs as the system user updater. Includes the device tools busctl,
settingsctl, devdata and fwpush.")
# passwd: useradd and groupadd of the maintainer script; the broker is the panel's bus.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "mosquitto, passwd")
set(_control ${UPDATER_PACKAGING_DIR}/postinst ${UPDATER_PACKAGING_DIR}/prerm ${UPDATER_PACKAGING_DIR}/postrm)
if(UPDATER_INIT_DIR MATCHES "^/etc/")
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${UPDATER_INIT_DIR}/updater\n")
  list(APPEND _control ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()
set(CPACK_DEBIAN_UPDATER_PACKAGE_CONTROL_EXTRA ${_control})

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME updater-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "host tools of the panel's firmware-update process
fwimage (firmware images), discover (finds panels on the LAN) and devbox (a simulated panel running the
updater of the updater package in namespaces).")
# devbox: namespaces and setpriv (util-linux), the box's network (iproute2), its broker; the syslog peer and
# the process itself are optional.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "bash, util-linux, iproute2, mosquitto")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "updater (= ${PROJECT_VERSION}), rsyslog")

set(_allow_placeholders no)
if(UPDATER_ALLOW_PLACEHOLDER_RELEASES)
  set(_allow_placeholders yes)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package_checks.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_checks.cmake.in ${CMAKE_BINARY_DIR}/package_checks.cmake @ONLY)

include(CPack)
