#!/usr/bin/env bash
# Builds fieldpoll and its benchmarks in Release mode (in build-bench) and prints one
# table of ratios, each measured side by side in this run. --smoke runs every row for
# a moment only, to show that the benchmarks still work; its figures mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh bench
build=${FIELDPOLL_BENCH_BUILD_DIR:-build-bench}
if [ -n "${FIELDPOLL_BENCH_BUILD_DIR:-}" ] && [ -f "$build/CMakeCache.txt" ]; then
  # An existing build (CI's test build, for the smoke run) defines the benchmarks too, outside
  # its default target; configured again as it is, so that it sees the libraries just
  # installed. Its cache keeps its own switches.
  cmake -S . -B "$build" >/dev/null
else
  cmake --preset bench -B "$build" >/dev/null
fi
# The build's output is shown only when it fails.
if ! cmake --build "$build" -j"$(nproc)" --target fieldpoll_benchmarks >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log" >&2
  exit 1
fi
exec python3 bench/run.py --build "$build" "$@"
