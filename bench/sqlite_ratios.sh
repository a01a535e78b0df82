#!/usr/bin/env bash
# tabload's imports into SQLite against their peers, every pair timed in this one run, and
# each ratio printed against its goal:
#   import-csv   against the sqlite3 shell's `.import` of the same rows   goal: 1.5 times as fast
#   import-csv   against the bind floor (sqlite_bind_floor.c)              goal: at most 1.2 times its time
#   import-fixed against the bind floor (sqlite_fixed_floor.c)             goal: at most 1.2 times its time
#   import-fixed against `.import` of the same rows as CSV                 (no goal; shown for scale)
# A floor is one prepared INSERT, each field bound by its type, one step per row, one
# transaction: what any loader of one row per statement must spend in SQLite.
#
# Each command loads a fresh database file with the same table (made before the clock
# starts); the two commands of a pair run in turn, A B A B ..., and the ratio A/B is taken
# pair by pair, so that a machine whose speed drifts moves both alike. Printed: the median
# wall and CPU seconds of each command, and the median, smallest and largest ratio of the
# pairs, with the load of the machine before and after. After the runs the tables are
# compared row for row with the peers'.
#
#   bench/sqlite_ratios.sh [TABLOAD_BINARY] [ROWS] [RUNS]
#
# Needs bash, sqlite3, cc and GNU time (/usr/bin/time). Files are made in $TMPDIR (or /tmp)
# and removed afterwards.
set -eu

tabload=$(realpath "${1:-build/native/tabload}")
rows=${2:-1000000}
runs=${3:-7}
here=$(dirname "$(realpath "$0")")

[ -x "$tabload" ] || { echo "sqlite_ratios: no tabload binary at $tabload" >&2; exit 2; }
for tool in sqlite3 cc /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "sqlite_ratios: no $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sqlite-ratios.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The delimited input: text, integer and decimal-point columns that every tool reads alike;
# for `.import` the rows also carry the two leading values the import puts in front.
# The fixed-width input: records of 45 characters (kind, name, amount, day DDMMYYYY, qty).
awk -v n="$rows" -v w="$work" 'BEGIN {
    for (i = 0; i < n; i++) {
        text = "Article " (i % 100000)
        dec = sprintf("%d.%02d", i % 99999, i % 100)
        printf "%s,%d,%s\n", text, i, dec > (w "/plain.csv")
        printf "0,%d,%s,%d,%s\n", i, text, i, dec > (w "/full.csv")
        day = i % 28 + 1; month = int(i / 28) % 12 + 1; year = 1990 + i % 35
        amount = sprintf("%07d.%02d", i % 9999999, i % 100)
        printf "P%-20s%s%02d%02d%04d%06d\r\n", text, amount, day, month, year, i % 999999 > (w "/records.txt")
        printf "0,%d,P,%s,%s,%02d.%02d.%04d,%06d\n", i, text, amount, day, month, year, i % 999999 > (w "/records.csv")
    }
}'
cat > "$work/layout.toml" <<'EOF'
[first]
table = "rows"
fields = [
  { start = 0, length = 1 },
  { start = 1, length = 20 },
  { start = 21, length = 10 },
  { start = 31, length = 8, format = "DDMMYYYY" },
  { start = 39, length = 6 },
]
EOF
cat "$work"/*.csv "$work/records.txt" > /dev/null   # into the page cache

cc -O2 -o "$work/csv_floor" "$here/sqlite_bind_floor.c" -lsqlite3
cc -O2 -o "$work/fixed_floor" "$here/sqlite_fixed_floor.c" -lsqlite3
csvColumns="fv integer, line integer, name text, qty integer, amount real"
fixedColumns="fv integer, rec integer, kind text, name text, amount text, day text, qty text"

# Runs one command on a fresh database `db` with `columns`; appends "WALL CPU" to `out`.
timed() {
    local db=$1 columns=$2 out=$3
    shift 3
    rm -f "$db" && sqlite3 "$db" "create table rows ($columns)"
    local start=$EPOCHREALTIME
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" > /dev/null 2> "$work/err" ||
        { cat "$work/err" >&2; echo "sqlite_ratios: $* failed" >&2; exit 1; }
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f\n", e - s, $1 + $2 }' "$work/cpu" >> "$out"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair TITLE GOAL COLUMNS A... -- B...: times A and B in turn and prints the ratio A/B.
# GOAL is the largest ratio that meets the goal, or "-" for none.
pair() {
    local title=$1 goal=$2 columns=$3
    shift 3
    local a=() b=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    : > "$work/a" && : > "$work/b"
    for _ in $(seq "$runs"); do
        timed "$work/a.db" "$columns" "$work/a" "${a[@]}"
        timed "$work/b.db" "$columns" "$work/b" "${b[@]}"
    done
    paste -d ' ' "$work/a" "$work/b" | awk '{ print $1 / $3 }' > "$work/ratios"
    local ratio low high
    ratio=$(median < "$work/ratios")
    low=$(sort -g "$work/ratios" | head -n 1)
    high=$(sort -g "$work/ratios" | tail -n 1)
    printf '== %s\n' "$title"
    printf '   A wall %s s, cpu %s s; B wall %s s, cpu %s s (medians of %d runs)\n' \
        "$(cut -d' ' -f1 "$work/a" | median)" "$(cut -d' ' -f2 "$work/a" | median)" \
        "$(cut -d' ' -f1 "$work/b" | median)" "$(cut -d' ' -f2 "$work/b" | median)" "$runs"
    printf '   A/B wall: median %.3f (from %.3f to %.3f)' "$ratio" "$low" "$high"
    if [ "$goal" != "-" ]; then
        if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then
            printf '; goal at most %s: met\n' "$goal"
        else
            printf '; goal at most %s: NOT met\n' "$goal"
        fi
    else
        echo
    fi
    cp "$work/a.db" "$work/last-a.db"
    cp "$work/b.db" "$work/last-b.db"
}

# Whether the last pair's two tables hold the same rows.
sameRows() {
    local differ
    differ=$(sqlite3 "$work/last-a.db" "attach '$work/last-b.db' as o;
        select (select count(*) from (select * from rows except select * from o.rows)) +
               (select count(*) from (select * from o.rows except select * from rows))")
    [ "$differ" = "0" ] || echo "   the two tables differ in $differ rows" >&2
}

echo "$rows rows; $runs runs of each command; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
csvImport=("$tabload" import-csv --quiet --db "sqlite:$work/a.db" --table rows --formats "@,," "$work/plain.csv")
fixedImport=("$tabload" import-fixed --quiet --db "sqlite:$work/a.db" --layout "$work/layout.toml" "$work/records.txt")

pair "import-csv (A) against sqlite3 .import (B), 1.5 times as fast" 0.667 "$csvColumns" \
    "${csvImport[@]}" -- sqlite3 "$work/b.db" -cmd '.mode csv' ".import $work/full.csv rows"
sameRows
pair "import-csv (A) against the bind floor (B)" 1.2 "$csvColumns" \
    "${csvImport[@]}" -- "$work/csv_floor" "$work/b.db" "$work/plain.csv"
sameRows
pair "import-fixed (A) against the bind floor (B)" 1.2 "$fixedColumns" \
    "${fixedImport[@]}" -- "$work/fixed_floor" "$work/b.db" "$work/records.txt"
sameRows
pair "import-fixed (A) against sqlite3 .import of the same rows as CSV (B)" - "$fixedColumns" \
    "${fixedImport[@]}" -- sqlite3 "$work/b.db" -cmd '.mode csv' ".import $work/records.csv rows"
sameRows
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
