#!/usr/bin/env bash
# Installs what building and testing tabload needs on a Debian machine (bookworm or
# later). Usage: scripts/setup.sh [native|all]
#   native  the tabload command and its tests (default)
#   all     also the Windows face: the mingw-w64 cross compiler, 32-bit Wine and Xvfb
set -euo pipefail

what=${1:-native}
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

native_packages=(cmake ninja-build g++ pkg-config libsqlite3-dev sqlite3 libtomlplusplus-dev
                 googletest libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev file
                 libpq-dev postgresql clang-tidy zsh lintian)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 xvfb xauth)

packages=("${native_packages[@]}")
if [ "$what" = "all" ]; then
  packages+=("${windows_packages[@]}")
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
