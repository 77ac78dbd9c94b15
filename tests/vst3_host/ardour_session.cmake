# Scans the bundle into a private Ardour home, installs the test-signal
# generator there and runs the headless session script. The script checks the
# rendered audio itself and fails with an error.
#
# Further inputs: LUA (ardour7-lua), SCRIPT (session script), GENERATOR (Lua
# DSP script), RATE (session rate), LATENCY (latency the plug-in must report).
include("${CMAKE_CURRENT_LIST_DIR}/ardour_common.cmake")
ardour_scan()
if(NOT SCAN_CACHE MATCHES "<VST3Info")
  message(FATAL_ERROR "scan failed:\n${SCAN_OUTPUT}")
endif()

file(COPY "${GENERATOR}" DESTINATION "${WORK}/config/ardour7/scripts")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${ARDOUR_ENV}
          "TANDOR_SESSION_DIR=${WORK}/session" "TANDOR_RATE=${RATE}" "TANDOR_LATENCY=${LATENCY}"
          "${LUA}" "${SCRIPT}"
  WORKING_DIRECTORY "${WORK}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "TANDOR SESSION PASSED")
  message(FATAL_ERROR "session script failed (exit ${rc})")
endif()
