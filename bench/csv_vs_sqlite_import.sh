#!/bin/sh
# Rows per second of `tabload import-csv` into SQLite against the sqlite3 shell's
# `.import` of the same rows, both measured in this run, each into a fresh database file
# with the same table. The input is a plain comma-delimited file of text, integer and
# decimal-point columns, which both can read; for `.import` the file also carries the
# two leading values (first value and line number) that the import puts in front.
# Rounds alternate the two tools; the best time of each is reported, with the ratio.
#
#   bench/csv_vs_sqlite_import.sh [TABLOAD_BINARY] [ROWS] [ROUNDS]
#
# Files are made in $TMPDIR (or /tmp) and removed afterwards.
set -eu

tabload=${1:-build/native/tabload}
rows=${2:-1000000}
rounds=${3:-3}

[ -x "$tabload" ] || { echo "csv_vs_sqlite_import: no tabload binary at $tabload" >&2; exit 2; }
command -v sqlite3 > /dev/null || { echo "csv_vs_sqlite_import: no sqlite3 shell on PATH" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/csv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

awk -v n="$rows" -v plain="$work/plain.csv" -v full="$work/full.csv" 'BEGIN {
    for (i = 0; i < n; i++) {
        text = "Article " (i % 100000)
        dec = sprintf("%d.%02d", i % 99999, i % 100)
        printf "%s,%d,%s\n", text, i, dec > plain
        printf "0,%d,%s,%d,%s\n", i, text, i, dec > full
    }
}'
cat "$work/plain.csv" "$work/full.csv" > /dev/null   # into the page cache

columns="fv integer, line integer, name text, qty integer, amount real"
now() { date +%s%N; }

# Runs one tool into a fresh database; prints its wall time in nanoseconds.
runTabload() {
    rm -f "$work/t.db"
    sqlite3 "$work/t.db" "create table rows ($columns)"
    start=$(now)
    "$tabload" import-csv --db "sqlite:$work/t.db" --table rows --formats '@' "$work/plain.csv" 2> "$work/t.err" ||
        { cat "$work/t.err" >&2; exit 1; }
    end=$(now)
    got=$(sqlite3 "$work/t.db" 'select count(*) from rows')
    [ "$got" = "$rows" ] || { echo "csv_vs_sqlite_import: tabload loaded $got rows, not $rows" >&2; exit 1; }
    echo $((end - start))
}
runShell() {
    rm -f "$work/s.db"
    sqlite3 "$work/s.db" "create table rows ($columns)"
    start=$(now)
    sqlite3 "$work/s.db" -cmd '.mode csv' ".import $work/full.csv rows"
    end=$(now)
    got=$(sqlite3 "$work/s.db" 'select count(*) from rows')
    [ "$got" = "$rows" ] || { echo "csv_vs_sqlite_import: .import loaded $got rows, not $rows" >&2; exit 1; }
    echo $((end - start))
}

bestTabload=
bestShell=
i=0
while [ "$i" -lt "$rounds" ]; do
    t=$(runTabload)
    s=$(runShell)
    if [ -z "$bestTabload" ] || [ "$t" -lt "$bestTabload" ]; then bestTabload=$t; fi
    if [ -z "$bestShell" ] || [ "$s" -lt "$bestShell" ]; then bestShell=$s; fi
    i=$((i + 1))
done

# Both tables hold the same rows.
same=$(sqlite3 "$work/t.db" "attach '$work/s.db' as s; select count(*) from (select * from rows except select * from s.rows)")
[ "$same" = "0" ] || echo "csv_vs_sqlite_import: the two tables differ in $same rows" >&2

awk -v rows="$rows" -v t="$bestTabload" -v s="$bestShell" -v rounds="$rounds" 'BEGIN {
    printf "%d rows of text, integer, decimal; fresh SQLite file each; best of %d rounds\n", rows, rounds
    printf "tabload import-csv: %7.3f s  %10.0f rows/s\n", t / 1e9, rows / (t / 1e9)
    printf "sqlite3 .import:    %7.3f s  %10.0f rows/s\n", s / 1e9, rows / (s / 1e9)
    printf "rows/s ratio tabload/.import: %.2f (1 or more: the goal is met)\n", s / t
}'
