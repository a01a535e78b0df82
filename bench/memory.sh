#!/bin/sh
# Peak memory (maximum resident set size, by GNU time) of the jobs that read a whole file,
# each at three sizes of input of the same kind of lines: import-csv and import-fixed into a
# fresh SQLite file, and the framed conversion both ways. Memory must not grow with the
# input: for each job the peaks at all sizes should lie within a few MB of each other; the
# last line of each job says by how much its peak grew from the smallest input to the largest.
#
#   bench/memory.sh [TABLOAD_BINARY] [SIZES...]
#
# Sizes in bytes; defaults: 10 MB, 100 MB and 1 GB. Files are made in $TMPDIR (or /tmp) and
# removed afterwards.
set -eu

tabload=${1:-build/native/tabload}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 10000000 100000000 1000000000
here=$(dirname "$(realpath "$0")")

[ -x "$tabload" ] || { echo "memory: no tabload binary at $tabload" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "memory: needs /usr/bin/time (GNU time)" >&2; exit 2; }
command -v sqlite3 > /dev/null || { echo "memory: no sqlite3 shell on PATH" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/memory.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# `lines` repeated into $work/in.txt up to $2 bytes, cut at a whole line.
make() {
    yes "$1" | head -c "$2" | sed '$d' > "$work/in.txt"
}

# Runs the job $1 (a label) as the command "$@" after it and prints its peak; appends the
# peak in KiB to $work/peaks.<label>.
measure() {
    label=$1
    shift
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$@" > /dev/null 2> "$work/err.txt" ||
        { echo "memory: $label failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
    set -- $(cat "$work/time.txt")
    printf "%-22s %7.0f MB input, %9d lines: peak %6.1f MB, %7.1f s\n" "$label" "$(echo "$bytes / 1000000" | bc -l)" \
        "$lines" "$(echo "$1 / 1024" | bc -l)" "$2"
    echo "$1" >> "$work/peaks.$label"
}

# Semicolon-delimited CR LF lines with every column kind.
csvLine=$(printf 'M\374ller & Co;"Brot; hell";1 234,50;12,00-;01.02.2003;08:15;4711\r')
fixedText=$(sed 's/$/\r/' "$here/../examples/fixed_sample.txt")
echo "machine load at the start (1, 5, 15 minutes): $(uptime | sed 's/.*load average: //')"
for bytes in "$@"; do
    make "$csvLine" "$bytes"
    lines=$(wc -l < "$work/in.txt")
    rm -f "$work/t.db"
    sqlite3 "$work/t.db" 'create table t (fv, line, name, note, amount, delta, day, at, n)'
    measure import-csv "$tabload" import-csv --db "sqlite:$work/t.db" --table t --quiet --delimiter ';' \
        --formats '@,@,#,+,DD.MM.YYYY,HH:mm,#' "$work/in.txt"
    rm -f "$work/t.db"
    measure convert-to-register "$tabload" convert --to-register --framed --register 7 --quiet "$work/in.txt" \
        "$work/framed.txt"
    measure convert-from-register "$tabload" convert --from-register --framed --quiet "$work/framed.txt" \
        "$work/back.txt"
    rm -f "$work/framed.txt" "$work/back.txt"

    make "$fixedText" "$bytes"
    lines=$(wc -l < "$work/in.txt")
    rm -f "$work/f.db"
    measure import-fixed "$tabload" import-fixed --db "sqlite:$work/f.db" --quiet \
        --layout "$here/../examples/fixed_layout.toml" "$work/in.txt"
    rm -f "$work/f.db" "$work/in.txt"
done

for job in import-csv import-fixed convert-to-register convert-from-register; do
    set -- $(sort -n "$work/peaks.$job" | sed -n '1p;$p')
    printf "%-22s peak grew by %.1f MB from the smallest input to the largest\n" "$job" \
        "$(echo "(${2:-$1} - $1) / 1024" | bc -l)"
done
