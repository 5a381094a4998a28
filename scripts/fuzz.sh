#!/usr/bin/env bash
# Builds a fuzz target (merge_fuzzer unless named) and runs it for the given
# number of seconds, one job: scripts/fuzz.sh 1200 [copy_paths_fuzzer]
# Seeds: tests/fuzz/seeds and the real-world files in ../shared/corpus. What
# the fuzzer learns stays in build-fuzz/corpus; findings go to build-fuzz/findings.
# Minimize a finding with: build-fuzz/tests/fuzz/<target> -minimize_crash=1 -runs=10000 FILE
# and keep it in tests/fuzz/regressions.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh <seconds> [target]}
target=${2:-merge_fuzzer}
bash scripts/deps.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_FUZZ=ON \
  -DFOLIMO_BUILD_TESTS=OFF -DFOLIMO_DIALOGS=none >/dev/null
cmake --build build-fuzz -j2 --target "$target"
mkdir -p build-fuzz/corpus build-fuzz/findings
seeds=(tests/fuzz/seeds)
if [ -d ../shared/corpus ]; then
  seeds+=(../shared/corpus)
fi
# A finding must not end the run: each is kept and the fuzzer goes on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=131072 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 -print_funcs=0 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
  -ignore_ooms=1 build-fuzz/corpus "${seeds[@]}"
