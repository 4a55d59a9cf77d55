#!/usr/bin/env bash
# Cross-builds fieldpoll and its tests for a board's architecture (arm64, or armhf: 32-bit
# ARM) with warnings as errors, checks that the collector is a program of that architecture
# that names it in its User-Agent (and, for armhf, that it reads the clock with a 64-bit
# time_t), and runs the tests under qemu user-mode emulation.
# Usage: scripts/ci-cross.sh ARCH [ctest arguments]   (ARCH: arm64 or armhf; the build is in
# build-ARCH, or FIELDPOLL_CROSS_BUILD_DIR). Extra arguments go to ctest, as for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "ci-cross: $*" >&2; exit 1; }
arch=${1:-}
shift || true
case $arch in
  arm64) kind_wanted="ARM aarch64" triplet=aarch64-linux-gnu ;;
  armhf) kind_wanted="32-bit LSB pie executable, ARM, EABI5" triplet=arm-linux-gnueabihf ;;
  *) fail "usage: scripts/ci-cross.sh arm64|armhf [ctest arguments]" ;;
esac
bash scripts/bootstrap.sh "$arch"

build=${FIELDPOLL_CROSS_BUILD_DIR:-build-$arch}
cmake --preset "$arch" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

program=$build/fieldpoll
kind=$(file -b "$program")
[[ $kind == *"$kind_wanted"* ]] || fail "$program is not an $arch program: $kind"
agent=$(strings -a "$program" | grep -E '^fieldpoll/[^ ]+ \(linux; [^)]*\)$' | sort -u || true)
[ -n "$agent" ] || fail "no User-Agent text in $program"
[[ $agent == "fieldpoll/"*" (linux; $arch)" && $agent != *$'\n'* ]] ||
  fail "User-Agent of the $arch build is \"$agent\""
echo "$arch program with User-Agent \"$agent\""

if [ "$arch" = armhf ]; then
  # A 32-bit glibc has each time function twice: with a 32-bit time_t (which ends on
  # 2038-01-19) and, since 2.34, with a 64-bit one, named __NAME64 or __NAME_time64. The
  # programs must call the latter only.
  objdump=$triplet-objdump
  narrow=$($objdump -T "/lib/$triplet/libc.so.6" | awk 'NF > 2 && $(NF-1) == "GLIBC_2.34" { print $NF }' |
    grep -E '^__[a-z_0-9]+(_time64|64|64_r)$' | sed -E 's/^__//; s/_time64$//; t; s/64(_r)?$/\1/' | sort -u)
  [ -n "$narrow" ] || fail "no 64-bit time functions in /lib/$triplet/libc.so.6"
  imports() { $objdump -T "$1" | awk '$3 == "*UND*" { print $NF }' | sort -u; }
  imports "$program" | grep -qx __clock_gettime64 || fail "$program does not read the clock with __clock_gettime64"
  for p in "$program" "$build/tools/sim/fieldpoll-sim" "$build/tools/probe/fieldpoll-probe"; do
    old=$(comm -12 <(imports "$p") <(echo "$narrow") | tr '\n' ' ')
    [ -z "$old" ] || fail "$p calls time functions with a 32-bit time_t: $old"
  done
  echo "armhf programs call the 64-bit time functions only ($(imports "$program" | grep -cE '(_time)?64(_r)?$') of them in fieldpoll)"
fi

# The unit tests and the process suites without time limits (start-up, log stream,
# simulator), each under the emulator (cmake/debian_cross.cmake); those that spawn the
# collector or the simulator get it through the same emulator (cmake/emulated_program.cmake),
# and their native peers (pymodbus, victoria-metrics, mbpoll) run as they are. armhf adds
# the collector with its clock past 2038 (AfterTheEndOf32BitTime); the suites with time
# limits stay native-only on both. Left out: the check that the collector's SigIgn in /proc
# shows SIGPIPE ignored, because under qemu the kernel sees the emulator's signal
# dispositions, not the guest's; and on armhf the read-back of SO_RCVTIMEO, which qemu-arm
# 7.2 answers empty for the 64-bit option (setting it works: glibc falls back to the old
# option, and the client's time-out cases pass).
if [ $# -eq 0 ]; then
  suites='EndingOptions|ReportedConfig|SimServer|StartUp|TempTree'
  unit_skip=()
  if [ "$arch" = armhf ]; then
    suites+='|AfterTheEndOf32BitTime'
    unit_skip=(-E '^Dial\.SocketHasTheLinkSettings$')
  fi
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" -L '^end_to_end$' \
    -R "(^|/)($suites)\." \
    -E '^ReportedConfig\.ABrokenStderrPipeIsSurvivedWhenStartedWithSigpipeIgnored$'
  set -- -L '^unit$' "${unit_skip[@]}"
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
