#!/usr/bin/env bash
# Cross-builds fieldpoll and its tests for arm64 with warnings as errors, checks
# that the collector is an arm64 program that names arm64 in its User-Agent,
# and runs the default test suite under qemu user-mode emulation.
# Extra arguments go to ctest, as for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh arm64

build=${FIELDPOLL_ARM64_BUILD_DIR:-build-arm64}
fail() { echo "ci-arm64: $*" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DFIELDPOLL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

program=$build/fieldpoll
kind=$(file -b "$program")
[[ $kind == *"ARM aarch64"* ]] || fail "$program is not an arm64 program: $kind"
agent=$(strings -a "$program" | grep -E '^fieldpoll/[^ ]+ \(linux; [^)]*\)$' | sort -u || true)
[ -n "$agent" ] || fail "no User-Agent text in $program"
[[ $agent == "fieldpoll/"*" (linux; arm64)" && $agent != *$'\n'* ]] ||
  fail "User-Agent of the arm64 build is \"$agent\""
echo "arm64 program with User-Agent \"$agent\""

# The unit tests, each under the emulator (cmake/aarch64-linux-gnu.cmake); those
# that spawn the collector get it through the same emulator
# (cmake/emulated_program.cmake), and their native peers (pymodbus,
# victoria-metrics, mbpoll) run as they are. Left out: the check that the
# collector's SigIgn in /proc shows SIGPIPE ignored, because under qemu the
# kernel sees the emulator's signal dispositions, not the guest's.
if [ $# -eq 0 ]; then
  set -- -L '^unit$' \
    -E '^reported_config\.a_broken_stderr_pipe_is_survived_when_started_with_sigpipe_ignored$'
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
