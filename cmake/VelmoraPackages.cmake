# Debian packages of the tool set, made by CPack's DEB generator: one
# package for each install component of this build.
#
#   host build:  bootcast    bootcast, bootcheck and their manual pages
#                librsx1     the shared library librsx.so.1 alone
#                librsx-dev  header, static library, librsx.so link, CMake
#                            package, pkg-config file, section 3 pages
#                rsxports    the programs rsxports and rsxterm and their pages
#   board build: board       the board programs and their pages (armel)
#   (the arm preset's cross build makes no packages: its programs are
#   linked against Debian's armel C library and do not run on the board)
#
# Every package carries /usr/share/doc/<package>/copyright and
# changelog.gz. The host packages install under the prefix this build was
# configured with, the one compiled into the programs (bootcast's key
# table path): configure with -DCMAKE_INSTALL_PREFIX=/usr, as the
# "packages" preset does, for packages that belong under /usr. The board
# programs name no path of their own, so their package always installs
# under /usr.

set(VELMORA_MAINTAINER "Velmora board tools <tools@velmora.invalid>")

if(VELMORA_BOARD)
  set(VELMORA_PACKAGES board)
elseif(NOT CMAKE_CROSSCOMPILING)
  set(VELMORA_PACKAGES bootcast librsx1 librsx-dev rsxports)
else()
  return()
endif()

# The documentation files every package carries.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog
               ${CMAKE_BINARY_DIR}/packaging/changelog COPYONLY)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${VELMORA_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
foreach(package IN LISTS VELMORA_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${package})
endforeach()
if(VELMORA_BOARD)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/board/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME board
    COMPONENT board)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora board tools")
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(VELMORA_BOARD)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VELMORA_PACKAGES})
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(VELMORA_BOARD)
  # The board programs are linked statically: no run-time dependencies.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_DEBIAN_BOOTCAST_PACKAGE_NAME bootcast)
set(CPACK_DEBIAN_BOOTCAST_PACKAGE_SECTION embedded)
set(CPACK_COMPONENT_BOOTCAST_DESCRIPTION
"boot image creator and checker for the LPC31xx boot ROM
bootcast fills the 128-byte boot header of an LPC31xx image for one of
the three boot modes of the LPC3130/31/41/52 boot ROM: plain, CRC check
(both CRC-32 values set) or USB boot (the image enciphered with TEA in
cipher-block chaining behind a 2048-byte block header). bootcheck reads
such an image back and tells, field by field, whether the boot ROM would
accept it, as text or JSON.
.
USB boot mode needs the boot ROM's 1024-byte TEA key table, which is not
part of this package: both programs read it from
${BOOTCAST_KEY_TABLE}.
.
This package is part of the Velmora board tools.")

set(CPACK_DEBIAN_LIBRSX1_PACKAGE_NAME librsx1)
set(CPACK_DEBIAN_LIBRSX1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig once at the end of an installation through this
# trigger. (CPack also writes postinst and postrm scripts that call
# ldconfig for a library under /usr/lib; with the trigger they are
# redundant and harmless.)
set(CPACK_DEBIAN_LIBRSX1_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/librsx1/triggers)
set(CPACK_COMPONENT_LIBRSX1_DESCRIPTION
"serial port library for host programs
rsxlib lets a program on a Linux host use the machine's serial ports:
open and close them, optionally guarded by UUCP lock files in /var/lock;
set speed, character size, parity, stop bits and the read time-out; move
bytes, blocks and lines; read and drive the modem control lines; and
count the ports present.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBRSX-DEV_PACKAGE_NAME librsx-dev)
set(CPACK_DEBIAN_LIBRSX-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRSX-DEV_PACKAGE_DEPENDS "librsx1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_LIBRSX-DEV_DESCRIPTION
"serial port library for host programs - development files
rsxlib lets a program on a Linux host use the machine's serial ports:
open and close them, optionally guarded by UUCP lock files in /var/lock;
set speed, character size, parity, stop bits and the read time-out; move
bytes, blocks and lines; read and drive the modem control lines; and
count the ports present.
.
This package holds the header rsxlib.h, the static library, the CMake
package (find_package(rsxlib)), the pkg-config file and the manual
pages of the calls.")

set(CPACK_DEBIAN_RSXPORTS_PACKAGE_NAME rsxports)
set(CPACK_DEBIAN_RSXPORTS_PACKAGE_SECTION comm)
set(CPACK_COMPONENT_RSXPORTS_DESCRIPTION
"list serial devices and talk to a board's console
rsxports lists the machine's serial devices, USB adapters included, with
what they are: the device path, the kind (UART, USB serial converter,
USB modem), the driver, the USB vendor and product ids, manufacturer,
product and serial number, and whether another live process holds the
port's UUCP lock file in /var/lock. It reads sysfs only and opens no
device. The list is a table, or JSON for scripts.
.
rsxterm is a terminal on a serial port for a board's console: any speed,
format and flow control, under the port's lock (naming the process that
holds it otherwise); escape commands send a break, pulse or toggle DTR,
toggle RTS and change the speed; in a pipe it serves scripts; it logs
what the board sends, with timestamps on request, and reconnects when a
USB adapter comes back.
.
The programs are linked with rsxlib statically and need only the C
library.")

set(CPACK_DEBIAN_BOARD_PACKAGE_NAME board)
set(CPACK_DEBIAN_BOARD_PACKAGE_SECTION embedded)
set(CPACK_COMPONENT_BOARD_DESCRIPTION
"SPI programs of the Velmora board
busprobe checks an SPI device through spidev: it sets mode, word size and
speed, sends a 5-byte test message and shows the reply. dogmtext drives
the board's DOGM character display on the SPI bus, with its
register-select line on a GPIO pin.
.
The programs are built for the board's ARMv5 processor (ARM926EJ-S) and
linked statically: they need nothing at run time and run on the board's
Linux 2.6.33. The package is meant for staging the board's root file
system.")

include(CPack)
