# Ardour 7 as a real VST2 host for the built module, in a private home.
#   MODE=scan:    its VST scanner must find "NOLK Tandor" by "NOLK", 2 in, 2 out.
#   MODE=session: a headless Lua session (SCRIPT) must process a test signal
#                 through the module; the script checks the audio itself.
# Inputs: MODULE, WORK, SCANNER, ARDOUR_LIB, and for sessions LUA and SCRIPT.
foreach(var MODE MODULE WORK SCANNER ARDOUR_LIB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

# A copy of the module alone on the search path, scanned afresh.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/config" "${WORK}/cache" "${WORK}/lxvst")
file(COPY "${MODULE}" DESTINATION "${WORK}/lxvst")
get_filename_component(name "${MODULE}" NAME)
set(env "HOME=${WORK}/home" "XDG_CONFIG_HOME=${WORK}/config" "XDG_CACHE_HOME=${WORK}/cache"
        "LXVST_PATH=${WORK}/lxvst" "LD_LIBRARY_PATH=${ARDOUR_LIB}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} "${SCANNER}" -f "${WORK}/lxvst/${name}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
file(GLOB_RECURSE caches "${WORK}/cache/*.v2i")
list(LENGTH caches n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "scanner (exit ${rc}) wrote ${n} cache files:\n${out}${err}")
endif()
file(READ "${caches}" cache)
if(NOT "${out}${err}" MATCHES "Found Plugin: '[^']*' NOLK Tandor")
  message(FATAL_ERROR "scanner did not report the plug-in:\n${out}${err}")
endif()
string(REGEX MATCHALL "<VST2Info[^>]*>" infos "${cache}")
list(LENGTH infos count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one VST2Info element, found ${count}:\n${cache}")
endif()
set(expected id "1147819347" name "NOLK Tandor" creator "NOLK" category "Effect" n_inputs "2" n_outputs "2"
             n_midi_inputs "1" is_instrument "0" can_process_replace "1" has_editor "0")
set(failed "")
while(expected)
  list(POP_FRONT expected key want)
  if(infos MATCHES "[ \t\n]${key}=\"([^\"]*)\"")
    set(got "${CMAKE_MATCH_1}")
  else()
    set(got "<missing>")
  endif()
  if(NOT got STREQUAL want)
    string(APPEND failed "  ${key}: \"${got}\", expected \"${want}\"\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "cache entry differs:\n${failed}${cache}")
endif()
if(MODE STREQUAL "scan")
  message(STATUS "scanner found NOLK Tandor: ${infos}")
  return()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} "TANDOR_SESSION_DIR=${WORK}/session" "${LUA}" "${SCRIPT}"
  WORKING_DIRECTORY "${WORK}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "TANDOR VST2 SESSION PASSED")
  message(FATAL_ERROR "session script failed (exit ${rc})")
endif()
