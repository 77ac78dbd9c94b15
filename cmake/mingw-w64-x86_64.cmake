# Cross build for Windows x64 with Debian's mingw-w64 toolchain (the posix
# thread variant: std::thread and std::mutex need it); programs run under Wine.
# Everything links statically, so modules and test programs need no DLL
# beyond the Windows system ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TANDOR_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TANDOR_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TANDOR_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TANDOR_MINGW_HOST}-windres)
set(CMAKE_OBJDUMP ${TANDOR_MINGW_HOST}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TANDOR_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# M_PI and friends, which g++ on glibc always declares. The Windows x64 stack
# is 16-byte aligned but GCC spills 32-byte AVX vectors with aligned moves:
# the assembler makes every vector move an unaligned one.
set(TANDOR_MINGW_FLAGS "-D_USE_MATH_DEFINES -Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "${TANDOR_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TANDOR_MINGW_FLAGS}")

set(TANDOR_STATIC_LINK "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TANDOR_STATIC_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TANDOR_STATIC_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TANDOR_STATIC_LINK}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine_run.sh)
