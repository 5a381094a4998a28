#!/usr/bin/env bash
# The engine's tests and quilldo built as 32-bit x86 Linux programs (the
# release's 32-bit sizes, pointers and address space), in build-i386/, and
# run. Installs what is missing (the i386 architecture, g++-multilib, the i386
# libraries). Where the kernel starts 32-bit x86 programs (a 64-bit kernel
# with IA32 emulation, as most have) they run natively, clear of any
# binfmt_misc entry for i386 programs (see binfmt-i386.sh). Only where it
# cannot do they run under qemu's user-mode emulator (qemu-user is installed
# then): each test program through qemu-i386, in a namespace whose own
# binfmt_misc hands the programs the tests start (quilldo, the test program
# itself) to qemu-i386 too; the machine's binfmt_misc is never touched.
# FOLIMO_I386_QEMU=1 takes that way even where the kernel could do without.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0
packages=(g++-multilib libqpdf-dev:i386 libgtest-dev:i386 libgmock-dev:i386 zlib1g-dev:i386
  libjpeg62-turbo-dev:i386)
install_packages() {
  local missing=() p
  for p in "$@"; do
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
}
install_packages "${packages[@]}"
source scripts/binfmt-i386.sh

# Can this kernel start a 32-bit program? A tiny one tells.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return 0; }\n' | gcc -m32 -x c - -o "$probe/probe"
emulate=0
if [ "${FOLIMO_I386_QEMU:-0}" = 1 ]; then
  emulate=1
  echo "== i386: under qemu-i386, as FOLIMO_I386_QEMU=1 asks"
elif ! why=$("${native[@]}" "$probe/probe" 2>&1); then
  emulate=1
  echo "== i386: this kernel does not start 32-bit x86 programs (${why:-no reason given}): under qemu-i386"
fi
run=("${native[@]}")
if [ $emulate = 1 ]; then
  install_packages qemu-user
  qemu=$(command -v qemu-i386)
  # ELF32, little endian, e_type EXEC or DYN, e_machine EM_386 (3); flag P
  # keeps argv[0]. Registered in the namespace's own binfmt_misc, which ends
  # with it.
  entry=":folimo-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00"
  entry+=":\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:P"
  run=(unshare --user --map-root-user --mount sh -c
    'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && printf "%s" "$0" >/proc/sys/fs/binfmt_misc/register && exec "$@"'
    "$entry" "$qemu" -L /)
  if ! "${run[@]}" "$probe/probe" 2>/dev/null; then
    echo "== i386: not run: this kernel neither starts 32-bit x86 programs nor gives a namespace a binfmt_misc" \
      "of its own for qemu-i386 (Linux 6.7 and later)"
    exit 0
  fi
fi

echo "== i386: build of pdf_test, cli_test, platform_test and quilldo"
# With the C library's allocator, as the 32-bit Windows release has: that
# branch of the memory count is compiled and its tests run here. The
# emulator, where there is one, also lists the tests at build time.
emulator=
[ $emulate = 1 ] && emulator="$qemu;-L;/"
cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLIMO_WERROR=ON -DFOLIMO_DIALOGS=none -DFOLIMO_MIMALLOC=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >/dev/null
cmake --build build-i386 -j2 --target pdf_test cli_test platform_test quilldo

if [ $emulate = 1 ]; then
  echo "== i386: tests under qemu-i386"
else
  echo "== i386: tests, natively"
fi
for test in pdf/pdf_test cli/cli_test platform/platform_test; do
  echo "== i386: $test"
  "${run[@]}" "build-i386/tests/$test" --gtest_brief=1
done
echo "== i386: done in $SECONDS s"
