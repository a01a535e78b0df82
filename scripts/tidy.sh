#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the sources of src/ and native/, in
# parallel, and fails on every warning that .clang-tidy does not keep by name.
#
# Usage: scripts/tidy.sh [FILE...]
#   FILE...  only these sources (paths in the tree); default: every src/ and native/ source
#            of the build's compile_commands.json
# Environment: TABLOAD_TIDY_BUILD  the configured build tree (default build/native)
#              TABLOAD_TIDY_JOBS   clang-tidy processes at once (default 6)
#
# A kept warning is a comment line of .clang-tidy:
#   #   keep: PATH CHECK NAME -- reason
# NAME is the first quoted name of the warning (the function, the declaration). A warning
# whose path, check and name match a keep line is counted and not shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${TABLOAD_TIDY_BUILD:-$root/build/native}
jobs=${TABLOAD_TIDY_JOBS:-6}
db=$build/compile_commands.json
tidy=${CLANG_TIDY:-clang-tidy}
command -v "$tidy" >/dev/null || { echo "tidy: $tidy is not installed" >&2; exit 2; }
[ -f "$db" ] || { echo "tidy: no $db; configure first (cmake --preset native)" >&2; exit 2; }

files=()
if [ $# -gt 0 ]; then
  for f in "$@"; do
    case $f in
      /*) files+=("$f") ;;
      *) files+=("$root/$f") ;;
    esac
  done
else
  while IFS= read -r f; do files+=("$f"); done < <(
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | grep -E "^$root/(src|native)/" | sort -u)
fi
[ ${#files[@]} -gt 0 ] || { echo "tidy: no source to check"; exit 0; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
start=$(date +%s.%N)
# One output file per source, so that parallel runs do not mix their lines.
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} sh -c \
  '"$0" -p "$1" --quiet "$2" >"$3/$(printf %s "$2" | cksum | cut -d" " -f1)" 2>/dev/null || true' \
  "$tidy" "$build" {} "$out"
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

# Every diagnostic once (a header's shows in each source that includes it), path made relative.
cat "$out"/* | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sed "s|^$root/||" | sort -u >"$out/all" || true
# The kept warnings, as "PATH CHECK NAME".
sed -n 's/^#[[:space:]]*keep: *\([^ ]*\) \([^ ]*\) \([^ ]*\) --.*/\1 \2 \3/p' .clang-tidy | sort -u >"$out/kept"

new=0
kept=0
: >"$out/seen"
while IFS= read -r line; do
  path=${line%%:*}
  check=$(printf '%s\n' "$line" | sed -n 's/.*\[\([^]]*\)\]$/\1/p')
  name=$(printf '%s\n' "$line" | sed -n "s/^[^']*'\([^']*\)'.*/\1/p")
  key="$path ${check:-none} ${name:-none}"
  if grep -qxF "$key" "$out/kept"; then
    kept=$((kept + 1))
    echo "$key" >>"$out/seen"
  else
    new=$((new + 1))
    echo "$line"
  fi
done <"$out/all"

if [ $# -eq 0 ]; then
  # A keep line that no warning matched any more: the warning is gone, the line should go too.
  sort -u "$out/seen" | comm -23 "$out/kept" - | sed 's/^/tidy: kept but no longer warned: /'
fi
printf 'tidy: %d sources in %.1f s (%d at once): %d new warnings, %d kept in .clang-tidy\n' \
  "${#files[@]}" "$seconds" "$jobs" "$new" "$kept"
if [ "$new" -gt 0 ]; then
  echo "tidy: fix them, or keep one by a line in .clang-tidy that says why; details: clang-tidy -p $build FILE"
  exit 1
fi
