# cmake -DPAGE=<manual page> -DPROGRAM=<program> -DUSAGE_ARGS=<a|b|...>
#       -P CheckUsageInPage.cmake
cmake_minimum_required(VERSION 3.25)
# Starts the program with the arguments that make it print its usage text
# and fails unless every option named there appears in the rendered page,
# so the page and the program cannot drift apart. Options are read from the
# usage text as:
#   - a bracketed cluster of letters, "[-DsbdlHOLC3]": one option per letter;
#   - a word that begins with one or two dashes and a letter or digit,
#     standing at the start of a line or after a blank, comma or "[":
#     "-pc", "-s[+/-x]" (gives -s), "-g, --gpio-dir DIR", "[--json]".
find_program(MANDOC mandoc)
if(NOT MANDOC)
  message(STATUS "skipped: mandoc is not installed (scripts/install-deps installs it)")
  return()
endif()

string(REPLACE "|" ";" args "${USAGE_ARGS}")
execute_process(COMMAND ${PROGRAM} ${args}
  OUTPUT_VARIABLE usage ERROR_VARIABLE usage_err)
string(APPEND usage "\n${usage_err}")

set(options "")
string(REGEX MATCHALL "\\[-[A-Za-z0-9]+\\]" clusters "${usage}")
foreach(cluster IN LISTS clusters)
  string(REGEX REPLACE "^\\[-|\\]$" "" letters "${cluster}")
  string(LENGTH "${letters}" count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${letters}" ${i} 1 letter)
    list(APPEND options "-${letter}")
  endforeach()
endforeach()
# Clusters are taken out, and brackets turned into blanks (a bracket in a
# list element would keep CMake from splitting the list).
string(REGEX REPLACE "\\[-[A-Za-z0-9]+\\]" "" rest "${usage}")
string(REGEX REPLACE "[][]" " " rest "${rest}")
string(REGEX MATCHALL "(^|[\n\t ,])--?[A-Za-z0-9][-A-Za-z0-9]*" words "${rest}")
foreach(word IN LISTS words)
  string(REGEX REPLACE "^[\n\t ,]" "" word "${word}")
  list(APPEND options "${word}")
endforeach()
list(REMOVE_DUPLICATES options)
if(options STREQUAL "")
  message(FATAL_ERROR "no option found in the usage text of ${PROGRAM} ${args}:\n${usage}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ManPageText.cmake)
velmora_page_text(${PAGE} text)

set(missing "")
foreach(option IN LISTS options)
  if(NOT text MATCHES "(^|[^-A-Za-z0-9])${option}([^-A-Za-z0-9]|$)")
    list(APPEND missing "${option}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PAGE} does not mention ${missing}, named in the usage text of "
                      "${PROGRAM}:\n${usage}")
endif()
message(STATUS "${PAGE} names every option of the usage text: ${options}")
