# Shared by the Ardour test drivers: a private home for Ardour and a fresh
# VST3 scan of the built bundle.
#
# Inputs: BUNDLE (path of "NOLK Tandor.vst3"), WORK (scratch folder),
# SCANNER (ardour-vst3-scanner), ARDOUR_LIB (its library folder).

foreach(var BUNDLE WORK SCANNER ARDOUR_LIB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "no bundle at ${BUNDLE}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/config" "${WORK}/cache")
get_filename_component(BUNDLE_DIR "${BUNDLE}" DIRECTORY)
set(ARDOUR_ENV
  "HOME=${WORK}/home"
  "XDG_CONFIG_HOME=${WORK}/config"
  "XDG_CACHE_HOME=${WORK}/cache"
  "VST3_PATH=${BUNDLE_DIR}"
  "LD_LIBRARY_PATH=${ARDOUR_LIB}")

# Runs the scanner with -f (a stale cache entry would hide the plug-in) and
# sets SCAN_OUTPUT and SCAN_CACHE (the text of the one cache file written).
function(ardour_scan)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${ARDOUR_ENV} "${SCANNER}" -f "${BUNDLE}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  set(SCAN_OUTPUT "${out}${err}" PARENT_SCOPE)
  file(GLOB_RECURSE caches "${WORK}/cache/*.v3i")
  list(LENGTH caches n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "scanner (exit ${rc}) wrote ${n} cache files:\n${out}${err}")
  endif()
  file(READ "${caches}" text)
  set(SCAN_CACHE "${text}" PARENT_SCOPE)
endfunction()

# Value of attribute `name` in the XML element text `element`, or "<missing>".
function(xml_attribute element name result)
  if(element MATCHES "[ \t\r\n]${name}=\"([^\"]*)\"")
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${result} "<missing>" PARENT_SCOPE)
  endif()
endfunction()
