# Manual pages of the tool set.
#
#   velmora_man_page(<page source>
#                    [COMPONENT <install component>]
#                    [CONFIGURE]
#                    [NAMES <name>...]
#                    [PROGRAM <target> [USAGE <argument>...]])
#
# <page source> is an mdoc page named <name>.<section> beside the
# deliverable (e.g. man/bootcast.1). The page is installed gzip-compressed
# under share/man/man<section> with the given install component; without
# COMPONENT it is checked but not installed (the program it describes is
# not installed either). CONFIGURE fills @VARIABLE@ references of the
# source (for paths fixed at configure time). NAMES are further names of
# the page (the other calls of a library page): each is installed as a
# one-line page ".so man<section>/<page>", so that "man <name>" finds it.
#
# Tests (host builds): each page is rendered by man(1) with groff's
# warnings on and linted by mandoc, with no message allowed from either;
# with PROGRAM, the program is started with the USAGE arguments and every
# option that its usage text names must appear in the page.
#
# Pages are compressed with gzip -9n: no file name or time in the gzip
# header, so the same page always gives the same bytes.

set(VELMORA_MAN_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(VELMORA_GZIP gzip REQUIRED)

function(velmora_man_page source)
  cmake_parse_arguments(PARSE_ARGV 1 page "CONFIGURE" "COMPONENT;PROGRAM" "NAMES;USAGE")
  get_filename_component(file_name ${source} NAME)
  if(NOT file_name MATCHES "^(.+)\\.([1-9])$")
    message(FATAL_ERROR "velmora_man_page: ${source} is not named <name>.<section>")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(section ${CMAKE_MATCH_2})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(page ${out_dir}/${file_name})

  if(page_CONFIGURE)
    configure_file(${source} ${page} @ONLY)
  else()
    configure_file(${source} ${page} COPYONLY)
  endif()

  set(sources ${page})
  foreach(alias IN LISTS page_NAMES)
    set(stub ${out_dir}/${alias}.${section})
    file(CONFIGURE OUTPUT ${stub} CONTENT ".so man${section}/${file_name}\n")
    list(APPEND sources ${stub})
  endforeach()
  set(outputs "")
  foreach(file IN LISTS sources)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${VELMORA_GZIP} -9nkf ${file}
      DEPENDS ${file}
      VERBATIM)
    list(APPEND outputs ${file}.gz)
  endforeach()
  add_custom_target(man_${name}_${section} ALL DEPENDS ${outputs})

  if(page_COMPONENT)
    install(FILES ${outputs}
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
      COMPONENT ${page_COMPONENT})
  endif()

  if(BUILD_TESTING AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME man.${name}.${section}.renders_without_warnings
             COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -P ${VELMORA_MAN_DIR}/CheckManPage.cmake)
    set_tests_properties(man.${name}.${section}.renders_without_warnings
                         PROPERTIES SKIP_REGULAR_EXPRESSION "-- skipped: ")
    if(page_PROGRAM)
      string(REPLACE ";" "|" usage_args "${page_USAGE}")
      add_test(NAME man.${name}.${section}.names_every_usage_option
               COMMAND ${CMAKE_COMMAND} -DPAGE=${page}
                       -DPROGRAM=$<TARGET_FILE:${page_PROGRAM}>
                       "-DUSAGE_ARGS=${usage_args}"
                       -P ${VELMORA_MAN_DIR}/CheckUsageInPage.cmake)
      set_tests_properties(man.${name}.${section}.names_every_usage_option
                           PROPERTIES SKIP_REGULAR_EXPRESSION "-- skipped: ")
    endif()
  endif()
endfunction()
