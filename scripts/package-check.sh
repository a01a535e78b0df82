#!/usr/bin/env bash
# Builds the Debian package of the native tree given (default build/native), has lintian
# check it (any error fails), unpacks it into a temporary root and runs the installed
# command from there; checks `cmake --install` too.
set -euo pipefail
tree=${1:-build/native}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
command -v lintian >/dev/null || { echo "package-check: lintian is not installed (scripts/setup.sh)"; exit 1; }

(cd "$tree" && cpack -G DEB -B "$root/pkg" >/dev/null)
deb=$(ls "$root"/pkg/*.deb)
# lintian warns that it runs as root where CI does; the findings are what count.
lintian --fail-on error --display-level '>=warning' "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "package-check: lintian finds errors in $(basename "$deb")"; exit 1; }

dpkg-deb -x "$deb" "$root/deb"
"$root/deb/usr/bin/tabload" --version
# What a user finds installed: the manual page, both completions, copyright and changelog.
for f in share/man/man1/tabload.1.gz share/bash-completion/completions/tabload \
         share/zsh/vendor-completions/_tabload share/doc/tabload/copyright share/doc/tabload/changelog.gz; do
  test -s "$root/deb/usr/$f" || { echo "package-check: the package holds no $f"; exit 1; }
done
gzip -dc "$root/deb/usr/share/man/man1/tabload.1.gz" | grep -q '^\.TH' || { echo "package-check: the manual page is no manual page"; exit 1; }

cmake --install "$tree" --prefix "$root/prefix" >/dev/null
"$root/prefix/bin/tabload" --version >/dev/null
for f in share/man/man1/tabload.1.gz share/bash-completion/completions/tabload share/zsh/vendor-completions/_tabload; do
  test -s "$root/prefix/$f" || { echo "package-check: cmake --install put no $f"; exit 1; }
done
echo "package $(basename "$deb") passes lintian, installs and runs"
