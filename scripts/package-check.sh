#!/usr/bin/env bash
# Builds the Debian package of the native tree given (default build/native), unpacks it into
# a temporary root and runs the installed command from there; checks `cmake --install` too.
set -euo pipefail
tree=${1:-build/native}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

(cd "$tree" && cpack -G DEB -B "$root/pkg" >/dev/null)
deb=$(ls "$root"/pkg/*.deb)
dpkg-deb -x "$deb" "$root/deb"
"$root/deb/usr/bin/tabload" --version
test -s "$root/deb/usr/share/man/man1/tabload.1" || { echo "package holds no manual page"; exit 1; }

cmake --install "$tree" --prefix "$root/prefix" >/dev/null
"$root/prefix/bin/tabload" --version >/dev/null
test -s "$root/prefix/share/man/man1/tabload.1" || { echo "cmake --install put no manual page"; exit 1; }
echo "package $(basename "$deb") installs and runs"
