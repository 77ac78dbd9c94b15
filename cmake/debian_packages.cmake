# Debian packages of the deliverables: `cmake --build <build> --target deb`
# writes them to <build>/deb after the build. An x86-64 build gives
# nolk-tandor-vst3, nolk-tandor-clap, nolk-tandor-lv2, nolk-tandor-vst2 and
# nolk-tandor-tools (amd64); the AArch64 cross build gives nolk-tandor-vst3,
# nolk-tandor-clap and nolk-tandor-lv2 (arm64, with the editor and the native
# build's presets and Turtle) and nolk-tandor-vst2 (arm64), the device package.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR TANDOR_SANITIZE OR TANDOR_FUZZ)
  return()
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(deb_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(deb_arch arm64)
else()
  return()
endif()
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
  message(STATUS "dpkg-deb or dpkg-shlibdeps not found: no Debian packages")
  return()
endif()

set(TANDOR_DEB_DIR ${CMAKE_BINARY_DIR}/deb CACHE INTERNAL "")
set(deb_data ${CMAKE_SOURCE_DIR}/tools/deb)
set(deb_common --out ${TANDOR_DEB_DIR} --arch ${deb_arch} --version ${PROJECT_VERSION}
    --maintainer "NOLK <packages@nolk.invalid>" --about ${deb_data}/about.txt
    --copyright ${deb_data}/copyright --strip ${CMAKE_STRIP})
if(CMAKE_CROSSCOMPILING)
  # The cross toolchain's own libraries (libstdc++); the first search root.
  list(GET CMAKE_FIND_ROOT_PATH 0 toolchain_root)
  list(APPEND deb_common --libdir ${toolchain_root}/lib)
endif()
set(make_deb bash ${deb_data}/make_deb.sh ${deb_common})
set(deb_commands "")
set(deb_depends "")

# The plug-in packages hold the editor: only builds that have it make them.
# The factory presets are this build's or, in a cross build without the
# tools, the native build's (TANDOR_NATIVE_BUILD, which also drew the skin).
set(deb_preset_dir "")
if(TARGET tandor_factory_presets)
  set(deb_preset_dir ${TANDOR_PRESET_DIR})
  list(APPEND deb_depends tandor_factory_presets)
elseif(CMAKE_CROSSCOMPILING AND TANDOR_NATIVE_BUILD)
  get_filename_component(native "${TANDOR_NATIVE_BUILD}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  set(deb_preset_dir ${native}/presets)
endif()

# The VST3 bundle exactly as built, resources included, and the factory
# presets in the shared preset folder hosts search on Linux.
set(vst3_package OFF)
if(TARGET tandor_vst3 AND TARGET tandor_skin AND deb_preset_dir)
  set(vst3_package ON)
  set(preset_stage "${CMAKE_BINARY_DIR}/deb_presets/NOLK Tandor")
  list(APPEND deb_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/deb_presets
       COMMAND ${CMAKE_COMMAND} -E copy_directory ${deb_preset_dir}/linux ${preset_stage}
       COMMAND ${make_deb} --package nolk-tandor-vst3
       --description ${deb_data}/nolk-tandor-vst3.description --copy ${TANDOR_VST3_BUNDLE} /usr/lib/vst3
       --copy ${preset_stage} /usr/share/vst3/presets/NOLK)
  list(APPEND deb_depends tandor_vst3)
endif()

if(TARGET tandor_lv2 AND TARGET tandor_skin)
  list(APPEND deb_commands COMMAND ${make_deb} --package nolk-tandor-lv2
       --description ${deb_data}/nolk-tandor-lv2.description --copy ${TANDOR_LV2_BUNDLE} /usr/lib/lv2)
  list(APPEND deb_depends tandor_lv2)
endif()

# The CLAP folder (module and skin) as built, in the folder CLAP hosts search.
if(TARGET tandor_clap AND TARGET tandor_clap_skin)
  list(APPEND deb_commands COMMAND ${make_deb} --package nolk-tandor-clap
       --description ${deb_data}/nolk-tandor-clap.description --copy ${TANDOR_CLAP_FOLDER} /usr/lib/clap)
  list(APPEND deb_depends tandor_clap tandor_clap_skin)
endif()

if(TARGET tandor_vst2)
  list(APPEND deb_commands COMMAND ${make_deb} --package nolk-tandor-vst2
       --description ${deb_data}/nolk-tandor-vst2.description --copy $<TARGET_FILE:tandor_vst2> /usr/lib/lxvst)
  list(APPEND deb_depends tandor_vst2)
endif()

# The render tools with manual pages made from their --help texts.
find_program(HELP2MAN help2man)
if(vst3_package AND TARGET tandor-render AND TARGET tandor-vst3-render AND HELP2MAN)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(tools_args "")
  foreach(entry "tandor-render|render sound files through the NOLK Tandor Engine"
                "tandor-vst3-render|render sound files through the NOLK Tandor VST3 plug-in")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 summary)
    list(APPEND deb_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
         COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                 --name=${summary} --output=${man_dir}/${tool}.1 $<TARGET_FILE:${tool}>)
    list(APPEND tools_args --copy $<TARGET_FILE:${tool}> /usr/bin --man ${man_dir}/${tool}.1)
    list(APPEND deb_depends ${tool})
  endforeach()
  list(APPEND deb_commands COMMAND ${make_deb} --package nolk-tandor-tools
       --description ${deb_data}/nolk-tandor-tools.description ${tools_args}
       --depends "nolk-tandor-vst3 (= ${PROJECT_VERSION})")
endif()

if(deb_commands)
  add_custom_target(deb COMMAND ${CMAKE_COMMAND} -E rm -rf ${TANDOR_DEB_DIR} ${deb_commands}
                    COMMENT "Debian packages in ${TANDOR_DEB_DIR}" VERBATIM)
  add_dependencies(deb ${deb_depends})
endif()
