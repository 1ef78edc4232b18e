#!/usr/bin/env bash
# Checks the Windows build in folder $1 (made by windows/build.sh) under
# Wine: the unit tests, then the program itself on private Xvfb servers.
#
# The run gets a Wine prefix of its own in $1 (about 700 MB), with a Wine
# virtual desktop of 1024 x 768 in which the library's full-screen mode
# opens at once (without one it first fails to take the screen, for seconds).
# The unit tests share it; each check of the program runs in a copy of it
# of its own (windows/own-wine-prefix.sh), side by side with the others.
# No Wine process is left behind and the prefixes are removed at the end,
# also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=$(cd "$1" && pwd)
JOBS=${CAR_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Unit tests at once under Wine: more, started together, stalled Wine's start.
UNIT_JOBS=$((JOBS < 4 ? JOBS : 4))
# Checks of the program at once, each with its own prefix, wineserver and
# Xvfb; one at a time on a small machine (below 4 cores), where two at once
# on two busy cores starved Wine: a check's car never came into view in
# 120 s, and a Wine process crashed.
SMALL_MACHINE_CORES=4
PROGRAM_JOBS=$((JOBS < 4 ? JOBS : 4))
if [ "$(nproc 2>/dev/null || echo 2)" -lt "$SMALL_MACHINE_CORES" ]; then
   PROGRAM_JOBS=1
fi
DESKTOP_SIZE=1024x768   # the window tests' screen size

log() { echo "windows/wine-checks.sh: $*" >&2; }
# host_cmake: the window tests are built for this machine, without the
# user's flags, which are for car.exe.
source windows/host_tools.sh

WINEPREFIX=$(mktemp -d "$OUT/wine-prefix.XXXXXX")
COPIES=$WINEPREFIX.copies
mkdir "$COPIES"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Nothing of this run may show on the user's own display.
unset DISPLAY WAYLAND_DISPLAY

stop_wine() {
   wineserver -k 2>/dev/null || true
   wineserver -w 2>/dev/null || true
}
cleanup() {
   local copy
   stop_wine
   for copy in "$COPIES"/*/; do
      [ -d "$copy" ] || continue
      WINEPREFIX=$copy wineserver -k 2>/dev/null || true
      WINEPREFIX=$copy wineserver -w 2>/dev/null || true
   done
   rm -rf "$WINEPREFIX" "$COPIES"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

start=$SECONDS
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$DESKTOP_SIZE" /f >/dev/null
stop_wine
log "Wine prefix ready in $((SECONDS - start)) s"

# The unit tests, cross-built, through windows/run-under-wine.sh, in the
# booted prefix with one wineserver kept up for all of them, so that no two
# tests start a server or set up the prefix at the same time.
start=$SECONDS
wineserver -p
wineboot >/dev/null 2>&1
ctest --test-dir "$OUT" -L unit --no-tests=error --output-on-failure -j "$UNIT_JOBS"
stop_wine
log "unit tests under Wine: $((SECONDS - start)) s"

# The program under Wine, judged by the window-test fixture, built for Linux.
# The program checked is the one in the zip, as a user unpacks it.
start=$SECONDS
rm -rf "$OUT/unpacked" && mkdir -p "$OUT/unpacked"
(cd "$OUT/unpacked" && unzip -q ../car-windows.zip)
host_cmake -S . -B "$OUT/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
   -DCAR_WINDOWS_EXE="$OUT/unpacked/car/car.exe" \
   -DCAR_WINDOWS_TOOL="$OUT/tests/window_tool.exe" >/dev/null
cmake --build "$OUT/host" -j "$JOBS" --target wine_window_tests >/dev/null
# Side by side only when each test runs in a prefix of its own (the tests'
# command starts with windows/own-wine-prefix.sh); else one at a time.
listing=$(ctest --test-dir "$OUT/host" -L wine --show-only=json-v1)
jobs=1
if grep -q 'own-wine-prefix\.sh' <<<"$listing"; then
   jobs=$PROGRAM_JOBS
fi
CAR_WINE_TEMPLATE=$WINEPREFIX CAR_WINE_COPIES=$COPIES \
   ctest --test-dir "$OUT/host" -L wine --no-tests=error --output-on-failure -j "$jobs"
log "the program under Wine, $jobs at a time: $((SECONDS - start)) s"
# The frame rates the start checks saw (the car's pace: one step a frame).
grep -h "frames per second under Wine" "$OUT/host/Testing/Temporary/LastTest.log" >&2 || true
