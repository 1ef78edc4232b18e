#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix that
# windows/wine-checks.sh made for this run (ctest uses it for the
# cross-built unit tests). Refuses to run without one, so that no test
# touches the user's own ~/.wine.
#
# On a loaded machine Wine now and then ends a process at its start, before
# the program has printed anything, with no word of why (about 1 in 2,000
# starts of the unit tests on two busy cores, seen here). A test always prints
# something once it runs, so a start that ends in failure with no output at
# all is Wine's, not the test's: it is reported and made once more. A test
# that fails again is failed.
if [ -z "${WINEPREFIX:-}" ]; then
   echo "run-under-wine.sh: WINEPREFIX is not set; run ./build.sh test-windows" >&2
   exit 2
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

out=$(mktemp) && err=$(mktemp) || {
   echo "run-under-wine.sh: cannot make a temporary file in ${TMPDIR:-/tmp} (TMPDIR)" >&2
   exit 2
}
pid=
# What the program printed goes out as it ends, also when ctest stops it.
finish() {
   cat "$out"
   cat "$err" >&2
   rm -f "$out" "$err"
}
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; finish; exit 143' TERM INT HUP

run() {
   wine "$@" >"$out" 2>"$err" &
   pid=$!
   wait "$pid"
}

run "$@"
status=$?
if [ "$status" != 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
   echo "run-under-wine.sh: wine ended with status $status before $1 printed anything; starting it once more" >&2
   run "$@"
   status=$?
fi
finish
exit "$status"
