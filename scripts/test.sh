#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors and runs the test suite.
# Extra arguments go to ctest (for example -L slow for the long cases).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=${FIELDPOLL_BUILD_DIR:-build}
cmake -S . -B "$build" -DFIELDPOLL_WERROR=ON ${FIELDPOLL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ $# -eq 0 ]; then
  set -- -LE 'slow|soak|memcheck'
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
