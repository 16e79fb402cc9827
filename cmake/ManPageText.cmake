# Included by the page checks (cmake -P scripts).
#
# velmora_page_text(<page> <variable>): the page rendered by mandoc as plain
# text. mandoc marks bold and underlined characters by overstriking them
# (character, backspace, character), which is taken out here, so that the
# text can be searched for option and call names.
function(velmora_page_text page variable)
  find_program(MANDOC mandoc REQUIRED)
  execute_process(COMMAND ${MANDOC} -T ascii ${page} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${page}")
  endif()
  string(ASCII 8 backspace)
  string(REGEX REPLACE "[^${backspace}]${backspace}" "" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
