#!/usr/bin/env bash
# Runs a test program (the checks of the program under Wine, built for this
# machine) with a Wine prefix of its own: a copy of the booted prefix that
# windows/wine-checks.sh names in CAR_WINE_TEMPLATE, made in
# CAR_WINE_COPIES, so that the checks run side by side, each with its own
# wineserver. The copy is removed when the program ends; wine-checks.sh
# removes what a test stopped by ctest leaves. Without CAR_WINE_TEMPLATE
# (the build listing the tests) the program runs as it is.
#
#   windows/own-wine-prefix.sh PROGRAM [ARGUMENT...]
set -euo pipefail
if [ -z "${CAR_WINE_TEMPLATE:-}" ]; then
   exec "$@"
fi
prefix=$(mktemp -d "${CAR_WINE_COPIES:?}/prefix.XXXXXX")
cleanup() {
   WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
   WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
   rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
cp -a "$CAR_WINE_TEMPLATE/." "$prefix/"
status=0
WINEPREFIX=$prefix "$@" || status=$?
exit "$status"
