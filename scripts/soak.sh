#!/usr/bin/env bash
# Soak run: the collector polls two fieldpoll-sim devices without a pause and writes to
# victoria-metrics for the given number of device turns (default 100000). It fails when
# descriptors or memory grow after warm-up, when anything is logged, or when the store's
# count of rows taken in differs from the fields sent; it prints the figures at the end.
# Usage: scripts/soak.sh [turns]
set -euo pipefail
cd "$(dirname "$0")/.."
turns=${1:-100000}
build=${FIELDPOLL_BUILD_DIR:-build}
bash scripts/bootstrap.sh
cmake --preset default -B "$build" ${FIELDPOLL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)" --target reliability_soak_test
FIELDPOLL_SOAK_TURNS=$turns "$build/tests/reliability/reliability_soak_test"
