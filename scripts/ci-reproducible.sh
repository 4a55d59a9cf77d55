#!/usr/bin/env bash
# Checks that the amd64 package is the same wherever it is built: the commit under test is
# cloned into a folder of another name and length, packaged there, and the two .deb files
# must be identical byte for byte. Reuses build-package/amd64 (scripts/package.sh) as the
# first build when it was made from this commit; the checkout must hold exactly its commit.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "ci-reproducible: $*" >&2; exit 1; }
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "the checkout has uncommitted changes: commit them, the check builds the commit"
out=${FIELDPOLL_PACKAGE_DIR:-build-package}
[ "$(cat "$out/amd64/source-commit" 2>/dev/null)" = "$(git rev-parse HEAD)" ] || bash scripts/package.sh amd64 >/dev/null
here=$(ls "$out"/amd64/fieldpoll_*_amd64.deb)

elsewhere=$(mktemp -d /tmp/fieldpoll-reproducible.XXXXXX)
trap 'rm -rf "$elsewhere"' EXIT
git clone -q --no-hardlinks . "$elsewhere/another/source folder"
(cd "$elsewhere/another/source folder" && bash scripts/package.sh amd64 >/dev/null)
there=$(ls "$elsewhere/another/source folder"/build-package/amd64/fieldpoll_*_amd64.deb)

if ! cmp -s "$here" "$there"; then
  # Say where they differ: the control and data archives, member by member.
  for part in --ctrl-tarfile --fsys-tarfile; do
    diff <(dpkg-deb "$part" "$here" | tar -tv --full-time) <(dpkg-deb "$part" "$there" | tar -tv --full-time) >&2 || true
  done
  cmp -l <(dpkg-deb --fsys-tarfile "$here") <(dpkg-deb --fsys-tarfile "$there") | head -n 5 >&2 || true
  fail "$(basename "$here") differs when built in another folder"
fi
echo "reproducible: $(basename "$here") built in $PWD and in \"$elsewhere/another/source folder\": identical ($(sha256sum <"$here" | cut -c1-16)…)"
