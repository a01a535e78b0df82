#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the native unit and end-to-end tests, the
# Wine tests of TABLOAD.dll, and the native tests again under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh all
jobs=$(nproc)

# The native and the Windows trees build with warnings as errors.
cmake --preset native -DTABLOAD_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 -DTABLOAD_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

status=0
ctest --preset native -j "$jobs" || status=1
ctest --preset win32 || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs" || status=1

# The Debian package: built, unpacked into a temporary root, and run from there.
scripts/package-check.sh build/native || status=1

if [ "$status" -eq 0 ]; then echo "all tests passed"; else echo "some tests failed"; fi
exit "$status"
