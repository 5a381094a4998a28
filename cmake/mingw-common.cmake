# Shared part of the mingw-w64 cross toolchains. The including file sets
# FOLIMO_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: std::thread and std::mutex need it with GCC 12.
set(CMAKE_C_COMPILER ${FOLIMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FOLIMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FOLIMO_MINGW_TRIPLE}-windres)

# Libraries built for the target (zlib, libjpeg-turbo, qpdf, GoogleTest) come
# from the mingw sysroot and from the prefixes given in CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${FOLIMO_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically, so it needs no DLL beyond Windows' own
# (and runs in a bare wine prefix). The header asks for Windows 7 (6.1): the
# programs import functions that older systems lack, and such a system then
# refuses them with its own clear message. No link time stamp, so that two
# builds of the same sources are byte for byte the same.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1 -Wl,--major-os-version,6 \
-Wl,--minor-os-version,1 -Wl,--no-insert-timestamp")

# GCC 12 warns falsely about overlapping copies inside std::string when
# optimising (GCC bug 105329); with warnings as errors that stops the build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-static.cmake)
