# cmake -DHEADER=<rsxlib.h> -DPAGE_DIR=<folder of the built pages>
#       -DMAN_TEXT=<cmake/ManPageText.cmake> -P calls_have_pages.cmake
cmake_minimum_required(VERSION 3.25)
# Fails unless every call that rsxlib.h declares has a section 3 page by
# its own name (the group's page or a .so link to it) and is listed in the
# overview page rsxlib(3).
file(READ ${HEADER} header)
string(REGEX MATCHALL "RSX_API[^;(]*[ *](rsx[A-Za-z]+)\\(" declarations "${header}")
set(calls "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](rsx[A-Za-z]+)\\($" "\\1" call "${declaration}")
  list(APPEND calls ${call})
endforeach()
if(calls STREQUAL "")
  message(FATAL_ERROR "no call found in ${HEADER}")
endif()

find_program(MANDOC mandoc)
if(NOT MANDOC)
  message(STATUS "skipped: mandoc is not installed (scripts/install-deps installs it)")
  return()
endif()
include(${MAN_TEXT})
velmora_page_text(${PAGE_DIR}/rsxlib.3 overview)

set(problems "")
foreach(call IN LISTS calls)
  if(NOT EXISTS ${PAGE_DIR}/${call}.3)
    list(APPEND problems "no page ${call}(3)")
  endif()
  if(NOT overview MATCHES "${call}\\(3\\)")
    list(APPEND problems "${call} not listed in rsxlib(3)")
  endif()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "rsxlib's pages and its header differ:\n  ${problems}")
endif()
message(STATUS "every call of rsxlib.h has its page: ${calls}")
