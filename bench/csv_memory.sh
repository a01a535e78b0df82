#!/bin/sh
# Peak memory (maximum resident set size) of `tabload import-csv` loading a small and a
# large file of the same kind of lines into a fresh SQLite file. Memory must not grow
# with the input: the two peaks should lie within a few MB of each other.
#
#   bench/csv_memory.sh [TABLOAD_BINARY] [SMALL_BYTES] [LARGE_BYTES]
#
# Defaults: 10 MB and 1 GB. Files are made in $TMPDIR (or /tmp) and removed afterwards.
set -eu

tabload=${1:-build/native/tabload}
small=${2:-10000000}
large=${3:-1000000000}

[ -x "$tabload" ] || { echo "csv_memory: no tabload binary at $tabload" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "csv_memory: needs /usr/bin/time (GNU time)" >&2; exit 2; }
command -v sqlite3 > /dev/null || { echo "csv_memory: no sqlite3 shell on PATH" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/csv-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Semicolon-delimited CR LF lines with every column kind, cut at whole lines.
line='M\374ller & Co;"Brot; hell";1 234,50;12,00-;01.02.2003;08:15;4711'
make() {
    printf "$line\r\n" > "$work/one.csv"
    yes "$(cat "$work/one.csv")" | head -c "$1" | sed '$d' > "$work/in.csv"
}

measure() {
    make "$1"
    rm -f "$work/t.db"
    sqlite3 "$work/t.db" 'create table t (fv, line, name, note, amount, delta, day, at, n)'
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$tabload" import-csv --db "sqlite:$work/t.db" --table t \
        --delimiter ';' --formats '@,@,#,+,DD.MM.YYYY,HH:mm' "$work/in.csv" 2> "$work/err.txt" ||
        { cat "$work/err.txt" >&2; exit 1; }
    lines=$(wc -l < "$work/in.csv")
    set -- $(cat "$work/time.txt") "$1" "$lines"
    printf "%6.0f MB file, %9d lines: peak %6.1f MB, %7.1f s\n" "$(echo "$3 / 1000000" | bc -l)" "$4" \
        "$(echo "$1 / 1024" | bc -l)" "$2"
    echo "$1" > "$work/peak.$3"
}

measure "$small"
measure "$large"
a=$(cat "$work/peak.$small")
b=$(cat "$work/peak.$large")
printf "peak difference: %.1f MB\n" "$(echo "($b - $a) / 1024" | bc -l)"
