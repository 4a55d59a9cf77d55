#!/usr/bin/env bash
# Applies .clang-format. With files given: to the whole of each. Without: only to the
# lines of C++ files changed against main (committed or not), so that untouched code
# keeps its layout and other branches still merge.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${CLANG_FORMAT:-}" ] || bash scripts/bootstrap.sh format
format=${CLANG_FORMAT:-clang-format}
if [ $# -gt 0 ]; then
  "$format" -i --style=file "$@"
  exit 0
fi
base=$(git merge-base main HEAD)
git clang-format --force --binary "$format" --style file --extensions cpp,h,inc "$base" || true
