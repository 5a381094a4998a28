# Cross toolchain for 32-bit x86 Windows (the release build).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(FOLIMO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# 4 GiB of address space on 64-bit Windows instead of 2.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")
