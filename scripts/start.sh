#!/usr/bin/env bash
# Installs what is missing, builds Folimo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIMO_BUILD_TESTS=OFF >/dev/null
cmake --build build
exec build/folimo "$@"
