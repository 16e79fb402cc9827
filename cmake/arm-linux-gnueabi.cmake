# Cross build for the board: ARMv5 (ARM926EJ-S), Linux, GNU EABI soft float.
#
# Debian's arm-linux-gnueabi compiler produces ARMv5TE code by default and
# links against its own C library under /usr/arm-linux-gnueabi. Built
# programs run on this machine under qemu-arm with the ARM926 CPU model,
# which CTest uses to run the tests of this build.
#
# Another toolchain (for instance one whose C library still supports the
# board's Linux 2.6.33) is selected with the cache variables below:
#   -DVELMORA_TARGET_PREFIX=/opt/arm-2.6/bin/arm-none-linux-gnueabi-
#   -DVELMORA_TARGET_SYSROOT=/opt/arm-2.6/arm-none-linux-gnueabi/libc

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VELMORA_TARGET_PREFIX "arm-linux-gnueabi-" CACHE STRING
    "Prefix of the cross compiler's commands (gcc, g++ are appended)")
set(VELMORA_TARGET_SYSROOT "" CACHE PATH
    "Sysroot of the cross compiler; empty for a compiler that knows its own C library")
if(VELMORA_TARGET_SYSROOT)
  set(_velmora_runtime_default "${VELMORA_TARGET_SYSROOT}")
else()
  set(_velmora_runtime_default "/usr/arm-linux-gnueabi")
endif()
set(VELMORA_TARGET_RUNTIME "${_velmora_runtime_default}" CACHE PATH
    "Folder holding the target's dynamic loader and C library, for qemu-arm -L")

set(CMAKE_C_COMPILER "${VELMORA_TARGET_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${VELMORA_TARGET_PREFIX}g++")
if(VELMORA_TARGET_SYSROOT)
  set(CMAKE_SYSROOT "${VELMORA_TARGET_SYSROOT}")
endif()

set(CMAKE_FIND_ROOT_PATH "${VELMORA_TARGET_RUNTIME}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-cpu;arm926;-L;${VELMORA_TARGET_RUNTIME})

# GCC notes that the ABI of some argument passing changed in GCC 7.1; it
# concerns mixing objects built by old compilers, which this build does not.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
