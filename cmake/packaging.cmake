# Debian packages by CPack (cmake --build B --target package, or cpack in B), one per component group:
#   updater        the process (sbin), its manual page, the systemd units, the init script, the udev rule, the
#                  device tools (busctl for the first-boot provisioning, settingsctl, devdata, fwpush,
#                  updater-slots), the Mender update module (packaging/mender/updater-image), the
#                  image keys of UPDATER_PACKAGE_IMAGE_KEYS and the maintainer scripts (packaging/);
#   updater-tools  the host tools (fwimage, discover, devbox).
# Architecture from the target (armhf in the cross build); dependencies from dpkg-shlibdeps, which finds the
# armhf libraries installed by scripts/setup-armhf. The texts name the installed paths, so a package build
# configures with -DCMAKE_INSTALL_PREFIX=/usr. Before packing, cmake/package_checks.cmake.in refuses a build
# without the real release data or without image keys (unless test packages are allowed) and adds what
# Debian asks of every package: copyright, changelog, compressed manual pages.
# The package version follows the tree at build time (the binaries' version text does too).
set(_version_args -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                  -DOUTPUT=${CMAKE_BINARY_DIR}/package_version.txt)
execute_process(COMMAND ${CMAKE_COMMAND} ${_version_args} -P ${PROJECT_SOURCE_DIR}/cmake/package_version.cmake)
add_custom_target(updater_package_version ALL
                  COMMAND ${CMAKE_COMMAND} ${_version_args} -P ${PROJECT_SOURCE_DIR}/cmake/package_version.cmake
                  BYPRODUCTS ${CMAKE_BINARY_DIR}/package_version.txt
                  COMMENT "Package version" VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # replaced at pack time (package_config.cmake)
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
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
Receives firmware images over the local MQTT bus, writes them into the spare
flash partition, verifies them and reports the outcome; runs as the system
user updater. Closes the local broker to anonymous clients (every account
logs in with its own credential). Includes the device tools updater-busctl,
settingsctl, devdata, fwpush and updater-slots (what runs, what is staged and
what boots next; withdraw and commit).")
# The broker is the panel's bus; the system user and the folders come from sysusers.d and tmpfiles.d;
# init-system-helpers (essential, versioned for invoke-rc.d --skip-systemd-native) runs the services.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS
    "mosquitto, systemd | systemd-standalone-sysusers | systemd-sysusers, systemd | systemd-standalone-tmpfiles")
set(CPACK_DEBIAN_UPDATER_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
# The Mender update module (share/mender/modules/v3/updater-image) runs under mender-client and reads JSON
# with jq; a panel without Mender needs neither.
set(CPACK_DEBIAN_UPDATER_PACKAGE_SUGGESTS "mender-client, jq")
set(_control ${UPDATER_PACKAGING_DIR}/postinst ${UPDATER_PACKAGING_DIR}/prerm ${UPDATER_PACKAGING_DIR}/postrm)
set(_conffiles "")
if(UPDATER_INIT_DIR MATCHES "^/etc/")
  string(APPEND _conffiles "${UPDATER_INIT_DIR}/updater\n")
endif()
if(UPDATER_PACKAGE_IMAGE_KEYS AND UPDATER_IMAGE_KEYS MATCHES "^/etc/")
  string(APPEND _conffiles "${UPDATER_IMAGE_KEYS}\n")
endif()
if(_conffiles)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${_conffiles}")
  list(APPEND _control ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()
set(CPACK_DEBIAN_UPDATER_PACKAGE_CONTROL_EXTRA ${_control})

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME updater-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "host tools of the panel's firmware-update process
fwimage (firmware images: make, sign, inspect), discover (finds panels on the
LAN) and devbox (a simulated panel running the updater of the updater package
in namespaces).")
# devbox: the box's network (iproute2) and its broker; bash and util-linux (namespaces, setpriv) are
# essential. The syslog peer and the process itself are optional.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "iproute2, mosquitto")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "updater (= ${PROJECT_VERSION}), rsyslog")  # pack time, as above

set(_allow_placeholders no)
if(UPDATER_ALLOW_PLACEHOLDER_RELEASES)
  set(_allow_placeholders yes)
endif()
set(_allow_unsigned no)
if(UPDATER_ALLOW_UNSIGNED_PACKAGES)
  set(_allow_unsigned yes)
endif()
find_program(UPDATER_GZIP gzip REQUIRED)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_config.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_config.cmake.in ${CMAKE_BINARY_DIR}/package_config.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package_checks.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_checks.cmake.in ${CMAKE_BINARY_DIR}/package_checks.cmake @ONLY)

include(CPack)
