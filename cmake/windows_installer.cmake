# The Windows installer and the zip of the VST3 bundle and the CLAP folder:
# `installer` (built with the rest) writes NOLK-Tandor-<version>-win64-setup.exe and
# NOLK-Tandor-<version>-win64.zip to <build>/installer. The factory presets
# come from the native build (TANDOR_NATIVE_BUILD), whose generator wrote them
# with the class ID spelt as Windows hosts read it.
if(NOT WIN32 OR NOT TARGET tandor_vst3 OR NOT TARGET tandor_clap OR NOT TANDOR_NATIVE_BUILD)
  return()
endif()
find_program(TANDOR_MAKENSIS makensis)
if(NOT TANDOR_MAKENSIS)
  message(STATUS "makensis not found (Debian package nsis): no Windows installer")
  return()
endif()
set(TANDOR_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer CACHE INTERNAL "")
set(TANDOR_INSTALLER ${TANDOR_INSTALLER_DIR}/NOLK-Tandor-${PROJECT_VERSION}-win64-setup.exe CACHE INTERNAL "")
set(TANDOR_INSTALLER_PRESETS ${TANDOR_NATIVE_BUILD}/presets/windows CACHE INTERNAL "")
file(GLOB installer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/installer/*)
add_custom_command(OUTPUT ${TANDOR_INSTALLER}
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/installer/make_installer.sh ${PROJECT_VERSION} ${TANDOR_VST3_BUNDLE}
          ${TANDOR_INSTALLER_PRESETS} ${TANDOR_INSTALLER_DIR} ${TANDOR_CLAP_FOLDER}
  DEPENDS tandor_vst3 tandor_clap ${installer_sources} ${TANDOR_INSTALLER_PRESETS}/../.stamp
  COMMENT "Windows installer and zip in ${TANDOR_INSTALLER_DIR}" VERBATIM)
add_custom_target(installer ALL DEPENDS ${TANDOR_INSTALLER})
