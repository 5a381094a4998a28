#!/usr/bin/env bash
# Installs what is missing, then runs every stage below in order; the first
# stage that fails ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

echo "== formatting: clang-format over the tracked sources"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== include rules: the engine's stages include one way (read and base never join or write; write never join)"
python3 scripts/check-includes.py

echo "== build: everything, warnings as errors"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_WERROR=ON
cmake --build build-test

echo "== tests: every test program, real-window tests included, one try each"
ctest --test-dir build-test --output-on-failure --timeout 600

echo "== sanitizers: the engine's tests with the address and undefined-behaviour sanitizers"
bash scripts/test-sanitizers.sh

echo "== thread sanitizer: the engine's tests, the reading thread included"
bash scripts/test-thread-sanitizer.sh

echo "== Windows: cross-build of both architectures, their tests under wine (32-bit ones where this kernel starts them)"
bash scripts/test-windows.sh

echo "== 32-bit: the engine's tests and quilldo as 32-bit x86 Linux programs (natively; qemu-i386 where the kernel cannot)"
bash scripts/test-i386.sh
