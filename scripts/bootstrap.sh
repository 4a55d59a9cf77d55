#!/usr/bin/env bash
# Installs the Debian packages that fieldpoll's scripts need, by profile, so that
# a newcomer's `bash scripts/test.sh` fetches neither the cross toolchain nor clang.
# Usage: scripts/bootstrap.sh [PROFILE...]   (default: test)
#   test     building, the default test suite, memcheck and the demo
#   bench    the benchmarks (Google Benchmark, libmodbus, perf's fallback valgrind)
#   fuzz     the fuzz targets (clang with libFuzzer)
#   arm64    the arm64 cross build and its tests under qemu
#   armhf    the armhf (32-bit ARM) cross build and its tests under qemu
#   package  the Debian packages and their checks: debootstrap, chroot, systemd-nspawn
#   format   clang-format for scripts/format.sh
#   all      every profile (what .ci/run uses)
# Idempotent; quick when everything is already there. Run as root.
set -euo pipefail

declare -A profile=(
  # python3-serial and python3-serial-asyncio: pymodbus.server imports both, while
  # Debian's python3-pymodbus only recommends them (and recommends are not installed).
  # influxdb: InfluxDB's own engine as a store for the end-to-end tests.
  [test]="build-essential cmake pkg-config git ca-certificates curl
    libgtest-dev libgmock-dev googletest libcurl4-openssl-dev libsystemd-dev libc-ares-dev valgrind
    victoria-metrics influxdb python3 python3-pymodbus python3-serial python3-serial-asyncio
    mbpoll libmodbus-dev iproute2 nftables procps file binutils"
  [bench]="libbenchmark-dev libmodbus-dev valgrind python3"
  [fuzz]="clang libclang-rt-14-dev"
  # libstdc++6:arm64: the C++ runtime for the tests under qemu, and for dpkg-shlibdeps.
  [arm64]="g++-aarch64-linux-gnu qemu-user libcurl4-openssl-dev:arm64 libsystemd-dev:arm64 libc-ares-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64"
  # The same for armhf; keep the two lists alike.
  [armhf]="g++-arm-linux-gnueabihf qemu-user libcurl4-openssl-dev:armhf libsystemd-dev:armhf libc-ares-dev:armhf libgtest-dev:armhf libstdc++6:armhf"
  [package]="dpkg-dev fakeroot debootstrap systemd systemd-container file util-linux"
  [format]="clang-format"
)

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(test)
[ "${wanted[*]}" != all ] || wanted=(test bench fuzz arm64 armhf package format)
# Every profile builds; the packages are built by the test profile's compiler too.
packages=(${profile[test]})
for name in "${wanted[@]}"; do
  [ -n "${profile[$name]+set}" ] || { echo "bootstrap: unknown profile $name (test bench fuzz arm64 armhf package format all)" >&2; exit 2; }
  packages+=(${profile[$name]})
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi
for foreign in arm64 armhf; do
  if [[ " ${missing[*]}" == *:$foreign* ]]; then
    dpkg --print-foreign-architectures | grep -qx $foreign || dpkg --add-architecture $foreign
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

# The tests start InfluxDB's engine by hand, each in a folder of its own: the system
# service the package starts and enables (on port 8086, at every boot) is not wanted.
if [[ " ${missing[*]} " == *" influxdb "* ]]; then
  if [ -d /run/systemd/system ]; then
    systemctl disable --now influxdb.service >/dev/null 2>&1 || true
  else
    invoke-rc.d influxdb stop >/dev/null 2>&1 || true
    update-rc.d influxdb disable >/dev/null 2>&1 || true
    systemctl disable influxdb.service >/dev/null 2>&1 || true
  fi
fi
