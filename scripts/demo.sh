#!/usr/bin/env bash
# Sets up a fresh machine, builds the tabload command, loads the sample file into the
# default SQLite database and shows the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

scripts/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target tabload -j "$(nproc)"

mkdir -p build/demo
cd build/demo
rm -f tabload.db
"$top/build/native/tabload" import-csv --table sales --delimiter ';' --formats '@,#,+,DD.MM.YYYY,HH:mm' \
    --create 'fv integer, line integer, name text, amount real, change real, day text, at text' \
    "$top/examples/sample.csv"
sqlite3 -header -column tabload.db 'select * from sales'
