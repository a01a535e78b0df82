#!/bin/sh
# The floors check fails for an include that runs up a floor or across to another job,
# in a folder it knows and in one it has never heard of, and passes for the tree without it.
check="$1/tests/check-core-floors.sh"
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
cp -R "$1/src" "$tmp/src"
"$check" "$tmp" >/dev/null || { echo "the clean core fails the floors check"; exit 1; }
plant() {
  mkdir -p "$tmp/src/$1"
  printf '#include "%s"\n' "$2" > "$tmp/src/$1/planted.hpp"
  if "$check" "$tmp" >/dev/null; then echo "src/$1 including $2 passes the floors check"; exit 1; fi
  rm "$tmp/src/$1/planted.hpp"
}
plant host text/bounded.hpp
plant text import/notices.hpp
plant import delimited/csv_line.hpp
plant delimited fixedwidth/fixed_import.hpp
plant newpart register/convert.hpp
printf '#include "import/notices.hpp"\n#include "host/seams.hpp"\n' > "$tmp/src/delimited/planted.hpp"
"$check" "$tmp" >/dev/null || { echo "includes down a floor fail the floors check"; exit 1; }
echo "floors check catches includes that run up a floor or across"
