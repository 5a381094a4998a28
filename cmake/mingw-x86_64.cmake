# Cross toolchain for 64-bit x86 Windows (the build the tests run under wine64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(FOLIMO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
