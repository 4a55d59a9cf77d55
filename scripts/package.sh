#!/usr/bin/env bash
# Builds the Debian packages of this checkout with warnings as errors: amd64 natively,
# arm64 and armhf with the cross toolchains, each in build-package/ARCH/ (FIELDPOLL_PACKAGE_DIR
# moves build-package). The same commit gives the same bytes wherever it is built: the
# source tree is mapped to /usr/src/fieldpoll and every time stamp is the commit's
# (SOURCE_DATE_EPOCH, taken from git unless set). scripts/ci-package.sh checks them.
# Usage: scripts/package.sh [ARCH...]   (default: amd64 arm64 armhf)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package: $*" >&2; exit 1; }
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(amd64 arm64 armhf)
profiles=(package)
for arch in "${archs[@]}"; do
  case $arch in
    amd64) ;;
    arm64 | armhf) profiles+=("$arch") ;;
    *) fail "unknown architecture $arch (amd64, arm64 or armhf)" ;;
  esac
done
bash scripts/bootstrap.sh "${profiles[@]}"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)"
fi
export SOURCE_DATE_EPOCH

out=${FIELDPOLL_PACKAGE_DIR:-build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)

for arch in "${archs[@]}"; do
  dir=$out/$arch
  cmake --preset "package-$arch" -B "$dir" >/dev/null
  cmake --build "$dir" -j"$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; fail "build failed for $arch"; }
  rm -f "$dir"/fieldpoll_*.deb
  (cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; fail "cpack failed for $arch"; }
  # What the package was built from, for scripts/ci-reproducible.sh.
  git rev-parse HEAD >"$dir/source-commit" 2>/dev/null || rm -f "$dir/source-commit"
  echo "built $(ls "$dir"/fieldpoll_*_"$arch".deb)"
done
