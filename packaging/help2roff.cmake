# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a manual page from a program's --help and a template: the help text becomes the
# SYNOPSIS (its usage lines) and the text at @HELP@; the template adds what --help does
# not say (files, environment). So the page is always the --help of the program built.
#   cmake -DPROGRAM=bin/quern-cli -DTEMPLATE=quern-cli.1.in -DOUT=quern-cli.1
#         -DVERSION=0.1.0 -DDATE=2026-12-21 -P help2roff.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()

# roff: a backslash is \e, a minus sign \-, a line must not begin with . or '.
function(escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(synopsis "")
set(body "")
set(in_usage TRUE)
foreach(line IN LISTS lines)
  if(in_usage AND line MATCHES "^(Usage:)? +([^ ].*)$")
    escape(text "${CMAKE_MATCH_2}")
    string(APPEND synopsis ".br\n${text}\n")
    continue()
  endif()
  set(in_usage FALSE)
  if(line STREQUAL "")
    string(APPEND body ".PP\n")
  elseif(line MATCHES "^([A-Z][a-z ]+):$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND body ".SH \"${heading}\"\n")
  elseif(line MATCHES "^Exit codes: (.*)$")
    escape(text "${CMAKE_MATCH_1}")
    string(APPEND body ".SH \"EXIT STATUS\"\n${text}\n")
  elseif(line MATCHES "^  (--[a-z-]+ [A-Z]+) +([^ ].*)$")           # an option and its text
    escape(term "${CMAKE_MATCH_1}")
    escape(text "${CMAKE_MATCH_2}")
    string(APPEND body ".TP\n.B ${term}\n${text}\n")
  elseif(line MATCHES "^  ([^ ]+)(.*)$")                           # a command or a mode
    escape(term "${CMAKE_MATCH_1}")
    escape(args "${CMAKE_MATCH_2}")
    string(APPEND body ".TP\n\\fB${term}\\fR${args}\n")
  elseif(line MATCHES "^ +([^ ].*)$")                              # its text, continued
    escape(text "${CMAKE_MATCH_1}")
    string(APPEND body "${text}\n")
  else()
    escape(text "${line}")
    string(APPEND body "${text}\n")
  endif()
endforeach()
string(REGEX REPLACE "^\\.br\n" "" synopsis "${synopsis}")
string(REGEX REPLACE "(\\.PP\n)+$" "" body "${body}")
string(REGEX REPLACE "(\\.PP\n)+(\\.SH)" "\\2" body "${body}")

set(SYNOPSIS "${synopsis}")
set(HELP "${body}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
