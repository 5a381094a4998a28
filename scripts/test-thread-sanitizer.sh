#!/usr/bin/env bash
# The engine's tests once more, built with the thread sanitizer in a build
# folder of its own: the reading thread hands each later input to the merge
# and takes it back to let it go, under one mutex. Any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_WERROR=ON -DFOLIMO_DIALOGS=none \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j2 --target pdf_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Memory is not counted under a sanitizer: those rows skip themselves here.
build-tsan/tests/pdf/pdf_test --gtest_brief=1
