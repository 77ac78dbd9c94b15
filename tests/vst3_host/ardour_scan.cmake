# Ardour's VST3 scanner must find "NOLK Tandor" by "NOLK" with a stereo input
# and a stereo output. The scanner exits 0 even when a plug-in fails, so the
# verdict comes from its output and the cache file it writes.
include("${CMAKE_CURRENT_LIST_DIR}/ardour_common.cmake")
ardour_scan()

if(NOT SCAN_OUTPUT MATCHES "Found Plugin: NOLK Tandor")
  message(FATAL_ERROR "scanner did not report the plug-in:\n${SCAN_OUTPUT}")
endif()
string(REGEX MATCHALL "<VST3Info[^>]*>" infos "${SCAN_CACHE}")
list(LENGTH infos count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one VST3Info element, found ${count}:\n${SCAN_CACHE}")
endif()

set(expected name "NOLK Tandor" vendor "NOLK" n_inputs "2" n_outputs "2" n_aux_inputs "0" n_aux_outputs "0"
             n_midi_inputs "1" n_midi_outputs "0" version "2.2.0.0")
set(failed "")
while(expected)
  list(POP_FRONT expected key want)
  xml_attribute("${infos}" ${key} got)
  if(NOT got STREQUAL want)
    string(APPEND failed "  ${key}: \"${got}\", expected \"${want}\"\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "cache entry differs:\n${failed}${SCAN_CACHE}")
endif()
xml_attribute("${infos}" uid uid)
message(STATUS "scanner found NOLK Tandor, uid ${uid}")
