#!/usr/bin/env bash
# The engine's tests once more, built with the address and undefined-behaviour
# sanitizers in a build folder of their own: any report fails the stage. The
# pdf tests include a merge of every real-world file in ../shared/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=(-DCMAKE_CXX_COMPILER=g++)
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_WERROR=ON -DFOLIMO_DIALOGS=none \
  "${compiler[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize -j2 --target pdf_test core_test cli_test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The rows that are there for memory skip themselves: under the sanitizers
# allocations are not counted, and the plain build runs them.
for test in pdf/pdf_test core/core_test cli/cli_test; do
  echo "== sanitizers: $test"
  "build-sanitize/tests/$test" --gtest_brief=1
done
