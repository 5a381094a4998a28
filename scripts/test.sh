#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_WERROR=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure --timeout 600 -LE window
# Tests that drive real windows by synthetic key presses can lose a key to the
# X server's timing; they get up to three tries. Everything else gets one.
ctest --test-dir build-test --output-on-failure --timeout 600 -L window --repeat until-pass:3
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
done
