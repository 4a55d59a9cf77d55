#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on its corpus for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/bootstrap.sh fuzz
build=build-fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  echo "== fuzzing $t for ${seconds}s"
  work=$(mktemp -d)
  # New inputs go to a scratch folder; the kept corpus changes only by hand.
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$t-" "$work" "fuzz/corpus/$t"
  rm -rf "$work"
done
