# Validates the desktop entry and the metainfo, installs into a temporary prefix and
# checks that every installed file is there and that the programs find their library.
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
run(${APPSTREAMCLI} validate --no-net --explain ${METAINFO})

set(prefix ${BUILD}/install-check)
file(REMOVE_RECURSE ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(f bin/quern bin/quern-cli lib/quern/libquern-ftd2xx.so share/applications/org.quern.Quern.desktop
          share/metainfo/org.quern.Quern.metainfo.xml share/icons/hicolor/scalable/apps/org.quern.Quern.svg
          lib/udev/rules.d/99-quern-jxa.rules share/quern/99-quern-jxa.rules libexec/quern/quern-udev-setup)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The installed programs open the driver library by name through their RUNPATH.
foreach(p quern quern-cli)
  run(readelf -d ${prefix}/bin/${p})
  if(NOT last_output MATCHES "RUNPATH.*\\$ORIGIN/\\.\\./lib/quern")
    message(FATAL_ERROR "${p} has no RUNPATH to lib/quern:\n${last_output}")
  endif()
endforeach()
# The installed quern-cli loads the installed driver library (exit 3: no adapter here).
execute_process(COMMAND ${prefix}/bin/quern-cli adapters --home ${prefix} OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "^library " OR out MATCHES "not loaded")
  message(FATAL_ERROR "the installed quern-cli did not load its driver library:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${prefix})
