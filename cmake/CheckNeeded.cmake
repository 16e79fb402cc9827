# cmake -DFILE=<elf> -P CheckNeeded.cmake
cmake_minimum_required(VERSION 3.25)
# Fails unless the file's dynamic section needs the C library alone, and
# unless it carries nothing of the C++ runtime: linked in statically, the
# runtime would need nothing more at run time, yet it would make the file
# many times larger and leave a C program unable to link the static form.
find_program(READELF NAMES readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${FILE} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${FILE} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]*)\\]" lines "${dyn}")
set(needed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*\\[([^]]*)\\].*" "\\1" lib "${line}")
  list(APPEND needed ${lib})
endforeach()
message(STATUS "${FILE} needs: ${needed}")
foreach(lib IN LISTS needed)
  if(NOT lib STREQUAL "libc.so.6")
    message(FATAL_ERROR "${FILE} needs ${lib}; only the C library is allowed")
  endif()
endforeach()
if(NOT "libc.so.6" IN_LIST needed)
  message(FATAL_ERROR "${FILE}: no C library in its dynamic section")
endif()

# Symbols of the C++ runtime (the standard library, its support library and
# the unwinder); __cxa_atexit, __cxa_finalize and the like are the C
# library's own and come with a version (@GLIBC_...).
execute_process(COMMAND ${READELF} -sW ${FILE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -s ${FILE} failed")
endif()
string(REGEX MATCHALL
  "[ \t](_ZNSt|_ZNKSt|_ZSt|_ZN9__gnu_cxx|_ZN10__cxxabiv1|_ZTISt|_Znw|_Zna|_Zdl|_Zda|__cxa_|__gxx_personality|_Unwind_)[^ \t\n@]*(@[^ \t\n]*)?"
  runtime "${symbols}")
set(found "")
foreach(symbol IN LISTS runtime)
  string(STRIP "${symbol}" symbol)
  if(NOT symbol MATCHES "@")
    list(APPEND found ${symbol})
  endif()
endforeach()
list(REMOVE_DUPLICATES found)
if(found)
  list(SUBLIST found 0 5 shown)
  message(FATAL_ERROR "${FILE} carries the C++ runtime: ${shown} ...")
endif()
