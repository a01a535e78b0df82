#!/bin/sh
# Line counting speed: `tabload count` against `wc -l` on the same 1 GB file in the page
# cache, both measured in this run. Prints GB/s of each (best of the runs) and the ratio
# of their times.
#
#   bench/count_vs_wc.sh [TABLOAD_BINARY] [SIZE_BYTES] [RUNS]
#
# The file is made in $TMPDIR (or /tmp) and removed afterwards.
set -eu

tabload=${1:-build/native/tabload}
size=${2:-1000000000}
runs=${3:-5}

[ -x "$tabload" ] || { echo "count_vs_wc: no tabload binary at $tabload" >&2; exit 2; }

file=$(mktemp "${TMPDIR:-/tmp}/count-bench.XXXXXX")
trap 'rm -f "$file"' EXIT INT TERM

# CR LF lines of import-like text, 60 bytes each.
yes '4711;Mustermann;Hauptstrasse 12;12345;Musterstadt;12,50-;x' | sed 's/$/\r/' | head -c "$size" > "$file"
cat "$file" > /dev/null   # into the page cache

now() { date +%s%N; }

# Best wall time in nanoseconds of `runs` runs of the command; checks that the count is $2.
best() {
    label=$1; want=$2; shift 2
    bestTime=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now)
        got=$("$@" | awk '{print $1}')
        end=$(now)
        if [ "$got" != "$want" ]; then
            echo "count_vs_wc: $label counted $got lines, expected $want" >&2
            exit 1
        fi
        t=$((end - start))
        if [ -z "$bestTime" ] || [ "$t" -lt "$bestTime" ]; then bestTime=$t; fi
        i=$((i + 1))
    done
    echo "$bestTime"
}

lines=$(wc -l < "$file")
# Alternate the two tools so that neither profits from running second.
wcTime=$(best "wc -l" "$lines" wc -l "$file")
tlTime=$(best "tabload count" "$lines" "$tabload" count "$file")
wcTime2=$(best "wc -l" "$lines" wc -l "$file")
tlTime2=$(best "tabload count" "$lines" "$tabload" count "$file")
[ "$wcTime2" -lt "$wcTime" ] && wcTime=$wcTime2
[ "$tlTime2" -lt "$tlTime" ] && tlTime=$tlTime2

awk -v size="$size" -v lines="$lines" -v wc="$wcTime" -v tl="$tlTime" 'BEGIN {
    printf "file: %.2f GB, %d lines, page cache warm, best of runs\n", size / 1e9, lines
    printf "wc -l:         %7.3f s  %6.2f GB/s\n", wc / 1e9, size / wc
    printf "tabload count: %7.3f s  %6.2f GB/s\n", tl / 1e9, size / tl
    printf "time ratio tabload/wc: %.2f (below 1: tabload is faster)\n", tl / wc
}'
