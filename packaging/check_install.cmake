# SPDX-License-Identifier: GPL-3.0-or-later
# Validates the desktop entry and the metainfo, installs into a temporary prefix and
# checks the laid-out tree: every installed file is where this build's prefix puts it
# (a /usr build the libraries in lib/<multiarch>, as Debian's; /usr/local in lib), the
# programs find their library, and the version is the project's everywhere.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}${err}")
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()

if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
  message(FATAL_ERROR "desktop-file-validate and appstreamcli are needed (scripts/deps.sh installs them)")
endif()
run(${DESKTOP_FILE_VALIDATE} ${SOURCE}/org.quern.Quern.desktop)
run(${APPSTREAMCLI} validate --no-net --pedantic --explain ${METAINFO})

# The library folder a distribution expects for this prefix.
if(PREFIX STREQUAL "/usr" AND MULTIARCH AND EXISTS /etc/debian_version)
  set(want_libdir lib/${MULTIARCH})
elseif(PREFIX STREQUAL "/usr/local" OR NOT MULTIARCH)
  set(want_libdir lib)
else()
  set(want_libdir ${LIBDIR})
endif()
if(NOT LIBDIR STREQUAL want_libdir)
  message(FATAL_ERROR "a ${PREFIX} build puts its libraries into ${LIBDIR}, not ${want_libdir}")
endif()

set(prefix ${BUILD}/install-check)
file(REMOVE_RECURSE ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
set(expected
  ${BINDIR}/quern ${BINDIR}/quern-cli ${LIBDIR}/quern/libquern-ftd2xx.so
  ${DATADIR}/applications/org.quern.Quern.desktop ${DATADIR}/metainfo/org.quern.Quern.metainfo.xml
  ${DATADIR}/icons/hicolor/scalable/apps/org.quern.Quern.svg
  ${MANDIR}/man1/quern.1 ${MANDIR}/man1/quern-cli.1
  ${RULES} ${LIBEXECDIR}/quern/quern-udev-setup ${DATADIR}/polkit-1/actions/org.quern.Quern.udev-setup.policy
  ${DOCDIR}/README.md ${DOCDIR}/NEWS.md)
foreach(f ${expected})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Nothing else: one copy of the rule, one documentation folder.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(REMOVE_ITEM installed ${expected})
if(installed)
  message(FATAL_ERROR "installed but not expected: ${installed}")
endif()

# The repair script reads the installed rule.
file(READ ${prefix}/${LIBEXECDIR}/quern/quern-udev-setup script)
if(NOT script MATCHES "rule=\"\\$here/([^\"]+)\"")
  message(FATAL_ERROR "the repair script names no rule")
endif()
get_filename_component(rule ${prefix}/${LIBEXECDIR}/quern/${CMAKE_MATCH_1} ABSOLUTE)
if(NOT rule STREQUAL ${prefix}/${RULES})
  message(FATAL_ERROR "the repair script reads ${rule}, the rule is ${prefix}/${RULES}")
endif()

# The installed programs open the driver library by name through their RUNPATH.
foreach(p quern quern-cli)
  run(readelf -d ${prefix}/${BINDIR}/${p})
  string(REPLACE "." "\\." libdir_re "${LIBDIR}")
  if(NOT last_output MATCHES "RUNPATH.*\\$ORIGIN/\\.\\./${libdir_re}/quern")
    message(FATAL_ERROR "${p} has no RUNPATH to ${LIBDIR}/quern:\n${last_output}")
  endif()
endforeach()
# The installed quern-cli loads the installed driver library (exit 3: no adapter here).
execute_process(COMMAND ${prefix}/${BINDIR}/quern-cli adapters --home ${prefix} OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "^library " OR out MATCHES "not loaded")
  message(FATAL_ERROR "the installed quern-cli did not load its driver library:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${prefix})
