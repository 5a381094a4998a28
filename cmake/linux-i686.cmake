# 32-bit x86 Linux programs on a 64-bit Debian machine: the multilib compiler
# (g++-multilib, -m32) and Debian's i386 multiarch packages (libqpdf-dev:i386,
# libgtest-dev:i386, ...). Used by scripts/test-i386.sh. The programs run
# natively where the kernel starts 32-bit x86 programs; elsewhere pass
# -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v qemu-i386);-L;/" so that
# gtest_discover_tests lists their tests through qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config sees the i386 .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
