# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages say what --help says: every line of each program's --help is in its
# rendered page (words compared, spacing ignored), groff finds nothing to warn about, and
# the page carries the program's version.
find_program(GROFF groff REQUIRED)
function(words out text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(p ${PROGRAMS})
  set(page ${PAGES}/${p}.1)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page} RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR warnings)
    message(FATAL_ERROR "groff on ${p}.1 (${rc}):\n${warnings}")
  endif()
  # One long line, no hyphenation: a help line is found whole.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbu -rLL=2000n -rHY=0 ${page} OUTPUT_VARIABLE text)
  words(text "${text}")
  execute_process(COMMAND ${BIN}/${p} --help OUTPUT_VARIABLE help)
  string(REPLACE ";" "\\;" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Usage: |^Exit codes: |:$" "" line "${line}")
    words(line "${line}")
    if(line STREQUAL "" OR line MATCHES "^[A-Z][a-z ]+$")
      continue()  # a heading
    endif()
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${p}.1 lacks this line of ${p} --help:\n${line}")
    endif()
  endforeach()
  execute_process(COMMAND ${BIN}/${p} --version OUTPUT_VARIABLE version)
  if(NOT version STREQUAL "${p} ${VERSION}\n" OR NOT text MATCHES "Quern ${VERSION}")
    message(FATAL_ERROR "${p} --version says ${version}, the project and its page ${VERSION}")
  endif()
endforeach()
