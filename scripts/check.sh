#!/usr/bin/env bash
# The check before every commit: the native tree built as CI builds it (warnings are errors),
# its unit and end-to-end tests, and clang-tidy over the sources of src/ and native/ that
# the change touches. Quick on a built tree; run it from anywhere in the worktree.
#
# It checks what is checked out, so it also checks every commit of a branch in turn:
#   git rebase -x scripts/check.sh main
#
# Environment: TABLOAD_CHECK_JOBS  build and test jobs (default 6)
#              TABLOAD_CHECK_TIDY  0: leave clang-tidy out
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TABLOAD_CHECK_JOBS:-6}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake --preset native >/dev/null
if ! cmake --build --preset native -j "$jobs" >"$log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | head -60
  echo "check: the build failed"
  exit 1
fi
if ! ctest --preset native -j "$jobs" --timeout 300 >"$log" 2>&1; then
  grep -E 'Failed|\*\*\*|tests passed' "$log"
  echo "check: tests failed"
  exit 1
fi
grep 'tests passed' "$log"

# clang-tidy over the sources of src/ and native/ that this commit or the uncommitted change
# touches; over all of them when a header there changed.
if [ "${TABLOAD_CHECK_TIDY:-1}" != 0 ] && command -v clang-tidy >/dev/null; then
  changed=$( { git diff --name-only HEAD; git diff --name-only HEAD~1 HEAD 2>/dev/null || true; } |
    grep -E '^(src|native)/' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done || true)
  if printf '%s\n' "$changed" | grep -q '\.hpp$'; then
    scripts/tidy.sh
  elif [ -n "$changed" ]; then
    # shellcheck disable=SC2086
    scripts/tidy.sh $(printf '%s\n' "$changed" | grep '\.cpp$')
  fi
fi
echo "check: passed"
