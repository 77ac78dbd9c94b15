# Windows build: static cairo, pixman, FreeType and libpng from
# tools/build_mingw_deps.sh plus Debian's mingw zlib, as one interface target:
#   target_link_libraries(<target> PRIVATE tandor_mingw_cairo)
# gives the include folders (cairo/, freetype2/) and the static libraries with
# the system libraries they need. TANDOR_MINGW_DEPS names the prefix; unset,
# it is the script's cached prefix for the current sources and toolchain.
set(TANDOR_MINGW_DEPS_SCRIPT ${CMAKE_SOURCE_DIR}/tools/build_mingw_deps.sh)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TANDOR_MINGW_DEPS_SCRIPT})
if(NOT TANDOR_MINGW_DEPS)
  execute_process(COMMAND bash ${TANDOR_MINGW_DEPS_SCRIPT} --print-prefix
    OUTPUT_VARIABLE TANDOR_MINGW_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS ${TANDOR_MINGW_DEPS}/.complete)
  message(FATAL_ERROR "Static cairo and FreeType for mingw are not built in ${TANDOR_MINGW_DEPS}: "
    "run bash tools/build_mingw_deps.sh (or pass -DTANDOR_MINGW_DEPS=<prefix>)")
endif()
message(STATUS "mingw cairo/FreeType: ${TANDOR_MINGW_DEPS}")

find_library(TANDOR_MINGW_ZLIB NAMES libz.a REQUIRED)
add_library(tandor_mingw_cairo INTERFACE)
target_include_directories(tandor_mingw_cairo SYSTEM INTERFACE
  ${TANDOR_MINGW_DEPS}/include/cairo ${TANDOR_MINGW_DEPS}/include/freetype2 ${TANDOR_MINGW_DEPS}/include)
# Link order: each library before the ones it uses. cairo is built with
# _FORTIFY_SOURCE, whose checked memcpy lives in libssp.
target_link_libraries(tandor_mingw_cairo INTERFACE
  ${TANDOR_MINGW_DEPS}/lib/libcairo.a ${TANDOR_MINGW_DEPS}/lib/libpixman-1.a
  ${TANDOR_MINGW_DEPS}/lib/libfreetype.a ${TANDOR_MINGW_DEPS}/lib/libpng16.a ${TANDOR_MINGW_ZLIB}
  gdi32 msimg32 user32 ssp)
