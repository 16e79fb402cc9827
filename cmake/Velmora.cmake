# Build rules shared by every deliverable of the tool set.

option(VELMORA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

add_compile_options(-Wall -Wextra)

# The fuzzing build (preset fuzz, clang): every source compiled with
# libFuzzer's coverage and the address and undefined-behaviour sanitizers,
# each fuzz target linked with libFuzzer's driver. Target velmora_fuzz
# builds them all.
option(VELMORA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(VELMORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(velmora_fuzz)
endif()

# velmora_fuzz_target(<name> <sources>...): a libFuzzer target, its seed
# corpus in the folder corpus/<name> beside the sources (scripts/fuzz runs
# it). The corpus is noted from the source folder, so that the checkout's
# own path, which may hold blanks, never enters the list of targets.
function(velmora_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(velmora_fuzz ${name})
  file(RELATIVE_PATH corpus ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_TARGETS "${name}=${corpus}")
endfunction()

# Command used to start a program built here: empty on the host, the
# emulator (qemu-arm ...) when cross-building. Tests that start a built
# program themselves put this in front of it.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELMORA_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(VELMORA_EMULATOR "")
endif()

# GoogleTest: the system packages on the host; compiled from Debian's
# source package (/usr/src/googletest) when cross-building, because the
# installed libraries are for the host only.
macro(velmora_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endmacro()

# A program or library that ships: no C++ exceptions or RTTI, and nothing
# but the C library needed at run time. In the board build (linked
# statically, see board-armv5-musl.cmake) it needs nothing at all: a
# static ARMv5TE program.
function(velmora_deliverable target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
    if(VELMORA_BOARD)
      set(check static_armv5te)
      set(check_script CheckBoardProgram.cmake)
    else()
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
      set(check needs_only_libc)
      set(check_script CheckNeeded.cmake)
    endif()
    if(BUILD_TESTING AND NOT VELMORA_SANITIZE)
      add_test(NAME ${target}.${check}
               COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}>
                       -P ${PROJECT_SOURCE_DIR}/cmake/${check_script})
    endif()
  endif()
endfunction()
