#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: clang-tidy over src/ and native/, the native
# unit and end-to-end tests (with a private PostgreSQL server of their own), the Wine tests
# of TABLOAD.dll, and the native tests again under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh all
jobs=$(nproc)

# Every tree builds with warnings as errors (the presets say so).
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

# A private PostgreSQL server for the tests of the PostgreSQL back end, stopped at the end.
# With it, the end-to-end tests also start servers of their own: one that is stopped in the
# middle of an import, and three that hold a table spread over them (postgres_fdw).
# The server's user must reach the cluster's folder (itself private) through its parent.
pg_root=$(mktemp -d)
chmod 0755 "$pg_root"
pg_dir=$pg_root/cluster
trap 'scripts/pg-cluster.sh stop "$pg_dir" >/dev/null 2>&1 || true; rm -rf "$pg_root"' EXIT
TABLOAD_TEST_PG=$(scripts/pg-cluster.sh start "$pg_dir")
export TABLOAD_TEST_PG

status=0
# clang-tidy with the repository's checks over src/ and native/: a warning that .clang-tidy
# does not keep fails the run.
TABLOAD_TIDY_JOBS=$jobs scripts/tidy.sh || status=1
ctest --preset native -j "$jobs" || status=1
ctest --preset win32 || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs" || status=1

# The Debian package: built, checked by lintian, unpacked into a temporary root, and run
# from there.
scripts/package-check.sh build/native || status=1

if [ "$status" -eq 0 ]; then echo "all tests passed"; else echo "some tests failed"; fi
exit "$status"
