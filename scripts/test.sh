#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors and runs the test suite.
# Extra arguments go to ctest (for example -L slow for the long cases).
# FIELDPOLL_PRESET names another test build of CMakePresets.json (sanitizers), in
# FIELDPOLL_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=${FIELDPOLL_BUILD_DIR:-build}
cmake --preset "${FIELDPOLL_PRESET:-default}" -B "$build" ${FIELDPOLL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ $# -eq 0 ]; then
  set -- -LE 'slow|soak|memcheck'
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
