#!/usr/bin/env bash
# The engine's tests and quilldo built as 32-bit x86 Linux programs (the
# release's 32-bit sizes, pointers and address space) and run under qemu's
# user-mode emulator, in build-i386/. Installs what is missing (the i386
# architecture, g++-multilib, the i386 libraries, qemu-user), and registers
# a binfmt_misc entry for i386 programs while it runs, so that the quilldo the
# tests start runs under qemu too, with its argv[0] kept (flag P).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0
packages=(g++-multilib qemu-user libqpdf-dev:i386 libgtest-dev:i386 libgmock-dev:i386 zlib1g-dev:i386
  libjpeg62-turbo-dev:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== i386: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

binfmt=/proc/sys/fs/binfmt_misc
registered=0
unregister() {
  if [ "$registered" = 1 ]; then
    echo -1 >"$binfmt/folimo-i386" || true
  fi
}
trap unregister EXIT
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-i386" ] && [ ! -e "$binfmt/folimo-i386" ]; then
  # ELF32, little endian, e_type EXEC or DYN, e_machine EM_386 (3).
  echo ':folimo-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:P' \
    >"$binfmt/register"
  registered=1
fi

echo "== i386: build of pdf_test, cli_test and quilldo"
# With the C library's allocator, as the 32-bit Windows release has: that
# branch of the memory count is compiled and its tests run here.
cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLIMO_WERROR=ON -DFOLIMO_DIALOGS=none -DFOLIMO_MIMALLOC=OFF >/dev/null
cmake --build build-i386 -j2 --target pdf_test cli_test quilldo

echo "== i386: tests under qemu-i386"
for test in pdf/pdf_test cli/cli_test; do
  echo "== i386: $test"
  qemu-i386 -L / "build-i386/tests/$test" --gtest_brief=1
done
echo "== i386: done in $SECONDS s"
