#!/bin/sh
# Runs a Windows program under Wine, in the Wine prefix that
# windows/wine-checks.sh made for this run (ctest uses it for the
# cross-built unit tests). Refuses to run without one, so that no test
# touches the user's own ~/.wine.
if [ -z "${WINEPREFIX:-}" ]; then
   echo "run-under-wine.sh: WINEPREFIX is not set; run ./build.sh test-windows" >&2
   exit 2
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
