# Board build: fully static ARMv5TE programs (ARM926EJ-S) that run on the
# board's own Linux 2.6.33.
#
# Debian's armel glibc needs Linux 3.2 or later, so the programs link
# statically against musl instead (Debian's musl for armel, which still
# runs on 2.6 kernels), with Debian's arm-linux-gnueabi compiler. That
# compiler knows only its own glibc sysroot, so every default is switched
# off (-nostdinc, -nostdlib) and the board's pieces are named one by one:
# the C++ headers of the compiler (libstdc++'s headers only, no library),
# musl's headers and the kernel's, musl's start files and libc.a, and
# libgcc for the arithmetic helpers ARMv5 has no instructions for.
#
# The sysroot (musl and the kernel headers) lies in the build folder; when
# it is missing, scripts/board-sysroot makes it, installing the cross
# compiler and qemu-user first if needed. Another sysroot made by that
# script can be named with -DVELMORA_BOARD_SYSROOT=<folder>.
#
# Test programs of this build run under qemu-arm with the ARM926 CPU model,
# the board's kernel release reported to them (-r 2.6.33).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELMORA_BOARD ON)

set(_board_target arm-linux-gnueabi)
set(_board_repo "${CMAKE_CURRENT_LIST_DIR}/..")

if(NOT VELMORA_BOARD_SYSROOT)
  set(VELMORA_BOARD_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH
      "musl sysroot of the board build (made by scripts/board-sysroot when missing)")
endif()
# Compiler checks run in projects of their own; they get the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_BOARD_SYSROOT)

find_program(_board_gxx ${_board_target}-g++)
if(NOT EXISTS "${VELMORA_BOARD_SYSROOT}/lib/libc.a" OR NOT _board_gxx)
  message(STATUS "Making the board sysroot in ${VELMORA_BOARD_SYSROOT}")
  execute_process(COMMAND "${_board_repo}/scripts/board-sysroot" "${VELMORA_BOARD_SYSROOT}"
                  RESULT_VARIABLE _board_rc)
  if(NOT _board_rc EQUAL 0)
    message(FATAL_ERROR "The board build needs its sysroot; scripts/board-sysroot failed (see above).")
  endif()
  unset(_board_gxx CACHE)
  find_program(_board_gxx ${_board_target}-g++ REQUIRED)
endif()

set(CMAKE_C_COMPILER ${_board_target}-gcc)
set(CMAKE_CXX_COMPILER ${_board_target}-g++)

# Where the compiler keeps its own pieces: libgcc and the crtbegin/crtend
# files, its freestanding headers, and libstdc++'s headers.
execute_process(COMMAND ${_board_target}-gcc -print-libgcc-file-name
                OUTPUT_VARIABLE _board_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_board_gcc_dir "${_board_libgcc}" DIRECTORY)
execute_process(COMMAND ${_board_target}-g++ -xc++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE _board_search)
string(REGEX MATCHALL "\n [^\n]*/c\\+\\+/[^\n]*" _board_cxx_dirs "${_board_search}")

# The flags and the link rule below are command lines: every path in them
# is quoted, as the build folder, and with it the sysroot, may lie in a
# folder whose path holds blanks (a path that holds a double quote, a
# dollar sign, a backquote or a backslash cannot be taken).
set(_board_include "")
foreach(dir IN LISTS _board_cxx_dirs)
  string(STRIP "${dir}" dir)
  string(APPEND _board_include " -isystem \"${dir}\"")
endforeach()
string(APPEND _board_include
       " -isystem \"${VELMORA_BOARD_SYSROOT}/include\" -isystem \"${_board_gcc_dir}/include\"")

# libstdc++'s configuration for this compiler asks for the glibc version;
# with musl there is none to be had.
set(_board_defines "'-D__GLIBC_PREREQ(major,minor)=0'")
set(CMAKE_C_FLAGS_INIT "-nostdinc${_board_include} -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc${_board_include} ${_board_defines} -fno-pie -Wno-psabi")

# Every program is linked whole here: start files, the objects and
# libraries, musl and libgcc, end files. The rule (rather than flags and
# standard libraries) also serves CMake's own compiler checks.
set(_board_lib "${VELMORA_BOARD_SYSROOT}/lib")
set(_board_start "\"${_board_lib}/crt1.o\" \"${_board_lib}/crti.o\" \"${_board_gcc_dir}/crtbeginT.o\"")
set(_board_end "-Wl,--start-group \"${_board_lib}/libc.a\" \"${_board_libgcc}\" -Wl,--end-group \"${_board_gcc_dir}/crtend.o\" \"${_board_lib}/crtn.o\"")
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE
      "<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> -nostdlib -static -no-pie <LINK_FLAGS> ${_board_start} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${_board_end}")
endforeach()

set(CMAKE_FIND_ROOT_PATH "${VELMORA_BOARD_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-cpu;arm926;-r;2.6.33)
