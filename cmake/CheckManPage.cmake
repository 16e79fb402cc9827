# cmake -DPAGE=<manual page> -P CheckManPage.cmake
cmake_minimum_required(VERSION 3.25)
# Fails unless the page renders through man(1) without a message from groff
# (warnings on, as Debian's package checker renders pages) and mandoc's lint
# finds nothing at warning level or above. Skipped (a line CTest reads as
# a skip) when mandoc or man is not installed: scripts/install-deps
# installs both.
find_program(MANDOC mandoc)
find_program(MAN man)
if(NOT MANDOC OR NOT MAN)
  message(STATUS "skipped: mandoc or man is not installed (scripts/install-deps installs them)")
  return()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
          ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE troff ERROR_VARIABLE messages)
if(NOT rc EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} (status ${rc}):\n${messages}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 ${MAN} -l ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE messages)
if(NOT rc EQUAL 0 OR NOT text MATCHES "NAME\n" OR NOT messages STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} (status ${rc}) gave no page:\n${text}\n${messages}")
endif()

execute_process(
  COMMAND ${MANDOC} -T lint -W warning ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
if(NOT rc EQUAL 0 OR NOT lint STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint -W warning ${PAGE} (status ${rc}):\n${lint}")
endif()
message(STATUS "${PAGE}: renders without warnings, mandoc lint clean")
