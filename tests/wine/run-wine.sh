#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: a virtual display (xvfb-run), a Wine
# prefix of the build tree (made on first use), OEM code page 850 (German locale).
# Usage: run-wine.sh WINEPREFIX PROGRAM.exe [ARGS...]
set -euo pipefail

prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine takes its code pages from the locale; set only for Wine (no glibc locale needed).
locale=(env LC_ALL=de_DE.UTF-8)

# Outside: start this script again on a display of its own. Two runs that start together
# may pick the same display number, and then one Xvfb fails to start: try again.
if [ -z "${TABLOAD_UNDER_XVFB:-}" ]; then
  for attempt in 1 2 3; do
    mark=$(mktemp)
    status=0
    TABLOAD_UNDER_XVFB=$mark xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$prefix" "$@" || status=$?
    if [ ! -e "$mark" ]; then exit "$status"; fi
    rm -f "$mark"
    echo "run-wine.sh: no display started (attempt $attempt)" >&2
    sleep "$attempt"
  done
  exit 1
fi
rm -f "$TABLOAD_UNDER_XVFB"  # tells the outside that the display started

# One prefix, made once, even when two runs start together.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  "${locale[@]}" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
# Windows not managed by a window manager (there is none on Xvfb): without this every
# window and message box waits about a second for a window manager when shown or hidden.
if [ ! -f "$prefix/.tabload-configured" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.tabload-configured"
fi
flock -u 9

status=0
"${locale[@]}" wine "$@" || status=$?
# Let the server of this prefix end before the display goes away.
wineserver -w || true
exit "$status"
