#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and packaging
# fieldpoll need. Idempotent; quick when everything is already there. Run as root.
set -euo pipefail

native=(
  build-essential cmake pkg-config git ca-certificates curl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev
  clang libclang-rt-14-dev valgrind
  victoria-metrics python3 python3-pymodbus mbpoll libmodbus-dev
  iproute2 nftables procps
  dpkg-dev fakeroot debootstrap systemd file
  g++-aarch64-linux-gnu qemu-user
)
# The arm64 build links against Debian's multiarch libraries.
# libstdc++6:arm64: the C++ runtime for the tests under qemu, and for dpkg-shlibdeps.
foreign=(libcurl4-openssl-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64)

missing=()
for p in "${native[@]}" "${foreign[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
