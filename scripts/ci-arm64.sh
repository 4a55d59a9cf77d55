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

cmake --preset arm64 -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

program=$build/fieldpoll
kind=$(file -b "$program")
[[ $kind == *"ARM aarch64"* ]] || fail "$program is not an arm64 program: $kind"
agent=$(strings -a "$program" | grep -E '^fieldpoll/[^ ]+ \(linux; [^)]*\)$' | sort -u || true)
[ -n "$agent" ] || fail "no User-Agent text in $program"
[[ $agent == "fieldpoll/"*" (linux; arm64)" && $agent != *$'\n'* ]] ||
  fail "User-Agent of the arm64 build is \"$agent\""
echo "arm64 program with User-Agent \"$agent\""

# The unit tests and the process suites without time limits (start-up, log stream,
# simulator), each under the emulator (cmake/aarch64-linux-gnu.cmake); those that
# spawn the collector or the simulator get it through the same emulator
# (cmake/emulated_program.cmake), and their native peers (pymodbus, victoria-metrics,
# mbpoll) run as they are. Left out: the check that the collector's SigIgn in /proc
# shows SIGPIPE ignored, because under qemu the kernel sees the emulator's signal
# dispositions, not the guest's.
if [ $# -eq 0 ]; then
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" -L '^end_to_end$' \
    -R '(^|/)(EndingOptions|ReportedConfig|SimServer|StartUp|TempTree)\.' \
    -E '^ReportedConfig\.ABrokenStderrPipeIsSurvivedWhenStartedWithSigpipeIgnored$'
  set -- -L '^unit$'
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
