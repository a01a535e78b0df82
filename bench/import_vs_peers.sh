#!/bin/sh
# `tabload import-csv` against its peers, each pair timed in this one run by bench/ab.sh
# (whole commands, A and B in turn, medians and the ratio taken pair by pair):
#   SQLite:     against the sqlite3 shell's `.import` of the same rows, and against the
#               bind floor (bench/sqlite_bind_floor.c: one prepared INSERT, bind, step, one
#               transaction), each into a fresh database file with the same table;
#   PostgreSQL: against psql's `\copy` of the same rows and against `psql -f` running the
#               same INSERTs in one transaction, and with --columns into a table with a
#               serial id of its own against `\copy` of the same columns into that table,
#               each into a fresh table of a private cluster that this script starts
#               (initdb into a temporary folder, a Unix socket there, no TCP port) and
#               stops. tabload's own run needs a build that reaches PostgreSQL; without
#               one only the two peers are timed.
# Every command of a pair also makes its fresh database or table, so both carry the same
# set-up. After the runs the tables are compared row for row.
#
#   bench/import_vs_peers.sh [TABLOAD_BINARY] [ROWS] [RUNS] [PG_ROWS] [PSQL_F_RUNS]
#
# PG_ROWS (default ROWS) sizes the PostgreSQL part; psql -f takes minutes for a million, so
# its pair runs PSQL_F_RUNS times (default 1). The PostgreSQL pairs print their goals: at
# least half the speed of \copy, at least 20 times the speed of psql -f.
#
# Needs sqlite3, cc and GNU time; initdb, pg_ctl and psql for the PostgreSQL part.
# Files are made in $TMPDIR (or /tmp) and removed afterwards.
set -eu

tabload=$(realpath "${1:-build/native/tabload}")
rows=${2:-1000000}
runs=${3:-5}
pgRows=${4:-$rows}
[ "$pgRows" -le "$rows" ] || pgRows=$rows   # the PostgreSQL rows are the first of the input
psqlRuns=${5:-1}
here=$(dirname "$(realpath "$0")")

[ -x "$tabload" ] || { echo "import_vs_peers: no tabload binary at $tabload" >&2; exit 2; }
for tool in sqlite3 cc; do
    command -v "$tool" > /dev/null || { echo "import_vs_peers: no $tool on PATH" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/import-peers.XXXXXX")
chmod 755 "$work"
pgdata=
cleanup() {
    if [ -n "$pgdata" ]; then asPg pg_ctl -D "$pgdata" -m immediate stop > /dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The input: text, integer and decimal-point columns that every tool reads alike. For the
# peers the rows also carry the two leading values (first value 0 and the line number from
# 0) that the import puts in front; the INSERT file holds the import's own statements.
awk -v n="$rows" -v plain="$work/plain.csv" -v full="$work/full.csv" -v sql="$work/inserts.sql" 'BEGIN {
    print "begin;" > sql
    for (i = 0; i < n; i++) {
        text = "Article " (i % 100000)
        dec = sprintf("%d.%02d", i % 99999, i % 100)
        printf "%s,%d,%s\n", text, i, dec > plain
        printf "0,%d,%s,%d,%s\n", i, text, i, dec > full
        printf "insert into rows values (0, %d, '\''%s'\'',%d,%s) ;\n", i, text, i, dec > sql
    }
    print "commit;" > sql
}'
chmod 644 "$work"/*
cat "$work/plain.csv" "$work/full.csv" "$work/inserts.sql" > /dev/null   # into the page cache

cc -O2 -o "$work/floor" "$here/sqlite_bind_floor.c" -lsqlite3
columns="fv integer, line integer, name text, qty integer, amount real"

# Times command A against command B (RUNS, or $4, pairs) and prints the report under a
# title; the medians of the ratios A/B are left in $work/ratio as "WALL CPU".
pair() {
    printf '== %s\n' "$1"
    AB_RESULT="$work/ratio" "$here/ab.sh" "${4:-$runs}" "$2" "$3"
    echo
}

# Prints the speed of A against B from the last pair's wall ratio, beside a goal: at least
# $2 times B's speed.
speedGoal() {
    awk -v what="$1" -v goal="$2" '{ speed = 1 / $1; printf "%s: %.2f times the speed (goal: at least %s): %s\n\n",
        what, speed, goal, (speed >= goal ? "met" : "NOT met") }' "$work/ratio"
}

fresh() { echo "rm -f $1 && sqlite3 $1 'create table rows ($columns)'"; }

echo "$rows rows of text, integer, decimal; $runs runs of each command"
echo "machine load at the start (1, 5, 15 minutes): $(uptime | sed 's/.*load average: //')"
echo
pair "SQLite: tabload import-csv (A) against sqlite3 .import (B)" \
    "$(fresh "$work/t.db") && exec $tabload import-csv --db sqlite:$work/t.db --table rows --formats @,, $work/plain.csv" \
    "$(fresh "$work/s.db") && exec sqlite3 $work/s.db -cmd '.mode csv' '.import $work/full.csv rows'"
pair "SQLite: tabload import-csv (A) against the bind floor (B)" \
    "$(fresh "$work/t.db") && exec $tabload import-csv --db sqlite:$work/t.db --table rows --formats @,, $work/plain.csv" \
    "$(fresh "$work/f.db") && exec $work/floor $work/f.db $work/plain.csv"

# The three tables hold the same rows.
for other in s f; do
    differ=$(sqlite3 "$work/t.db" "attach '$work/$other.db' as o;
        select (select count(*) from (select * from rows except select * from o.rows)) +
               (select count(*) from (select * from o.rows except select * from rows))")
    [ "$differ" = "0" ] || echo "import_vs_peers: tabload's SQLite table and $other.db differ in $differ rows" >&2
done

# ---- PostgreSQL ----------------------------------------------------------------------
for tool in initdb pg_ctl psql; do
    command -v "$tool" > /dev/null || { echo "import_vs_peers: no $tool on PATH: PostgreSQL part left out"; exit 0; }
done
# The server refuses to run as root: the cluster then belongs to the postgres user.
if [ "$(id -u)" = 0 ]; then
    id postgres > /dev/null 2>&1 || { echo "import_vs_peers: running as root and no postgres user: PostgreSQL part left out"; exit 0; }
    asPg() { runuser -u postgres -- "$@"; }
    pguser=postgres
else
    asPg() { "$@"; }
    pguser=$(id -un)
fi
# The cluster's folder holds its data, its log and its socket, and belongs to its user.
pg="$work/pg"
mkdir "$pg" && chmod 700 "$pg"
if [ "$(id -u)" = 0 ]; then chown postgres "$pg"; fi
asPg initdb -D "$pg/data" -A trust -U "$pguser" -E UTF8 > "$work/initdb.log" 2>&1 ||
    { cat "$work/initdb.log" >&2; exit 1; }
pgdata="$pg/data"
asPg pg_ctl -D "$pgdata" -l "$pg/log" -w -o "-k $pg -c listen_addresses=" start > /dev/null ||
    { asPg cat "$pg/log" >&2; exit 1; }
chmod 711 "$pg"
psqlq="psql -X -q -v ON_ERROR_STOP=1 -h $pg -U $pguser -d postgres"
# The first PG_ROWS rows of each input.
head -n "$pgRows" "$work/plain.csv" > "$work/pg-plain.csv"
head -n "$pgRows" "$work/full.csv" > "$work/pg-full.csv"
{ head -n $((pgRows + 1)) "$work/inserts.sql"; echo "commit;"; } > "$work/pg-inserts.sql"
chmod 644 "$work"/pg-*
echo "PostgreSQL: $pgRows rows"
freshPg() { echo "$psqlq -c 'drop table if exists $1; create table $1 ($columns)'"; }

if "$tabload" import-csv --db "postgresql:///postgres?host=$pg&user=$pguser" --table nothere /dev/null 2>&1 |
        grep -q "unknown database scheme"; then
    echo "import_vs_peers: this tabload does not reach PostgreSQL: only its peers are timed"
    pair "PostgreSQL: psql \\copy (A) against psql -f with one INSERT per row (B)" \
        "$(freshPg rows) && exec $psqlq -c '\\copy rows from $work/pg-full.csv with (format csv)'" \
        "$(freshPg rows) && exec $psqlq -f $work/pg-inserts.sql" "$psqlRuns"
    exit 0
fi
tabloadPg="$(freshPg trows) && exec $tabload import-csv --db 'postgresql:///postgres?host=$pg&user=$pguser' --table trows --formats @,, $work/pg-plain.csv"
pair "PostgreSQL: tabload import-csv (A) against psql \\copy (B)" "$tabloadPg" \
    "$(freshPg rows) && exec $psqlq -c '\\copy rows from $work/pg-full.csv with (format csv)'"
speedGoal "PostgreSQL: tabload against \\copy" 0.5
# A table with an id of its own, which the INSERTs leave to its default by naming their columns.
idColumns="id serial primary key, $columns"
named="fv, line, name, qty, amount"
freshIdPg() { echo "$psqlq -c 'drop table if exists $1; create table $1 ($idColumns)'"; }
pair "PostgreSQL: tabload import-csv --columns (A) against psql \\copy of the same columns (B), a serial id left to its default" \
    "$(freshIdPg tidrows) && exec $tabload import-csv --db 'postgresql:///postgres?host=$pg&user=$pguser' --table tidrows --columns '$named' --formats @,, $work/pg-plain.csv" \
    "$(freshIdPg idrows) && exec $psqlq -c '\\copy idrows ($named) from $work/pg-full.csv with (format csv)'"
speedGoal "PostgreSQL: tabload --columns against \\copy" 0.5
pair "PostgreSQL: tabload import-csv (A) against psql -f with the same INSERTs (B)" "$tabloadPg" \
    "$(freshPg rows) && exec $psqlq -f $work/pg-inserts.sql" "$psqlRuns"
speedGoal "PostgreSQL: tabload against psql -f" 20
differ=$($psqlq -At -c "select (select count(*) from (select * from trows except select * from rows) a) +
                               (select count(*) from (select * from rows except select * from trows) b)")
[ "$differ" = "0" ] || echo "import_vs_peers: tabload's PostgreSQL table and psql's differ in $differ rows" >&2
differ=$($psqlq -At -c "select (select count(*) from (select * from tidrows except select * from idrows) a) +
                               (select count(*) from (select * from idrows except select * from tidrows) b)")
[ "$differ" = "0" ] || echo "import_vs_peers: with --columns, tabload's table and psql's differ in $differ rows" >&2
echo "machine load at the end (1, 5, 15 minutes): $(uptime | sed 's/.*load average: //')"
