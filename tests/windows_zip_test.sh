#!/usr/bin/env bash
# The zip step of the Windows build (windows/build.sh zip DIR, the step
# `./build.sh windows` ends with) fails when a step fails: with a TMPDIR it
# cannot write, the source archive cannot be made, and the step must fail
# with a reason naming that folder and leave no zip (it once went on and
# shipped an empty car-source.tar.gz). With a TMPDIR it can write, it
# makes the zip of the build, byte for byte.
#
#   tests/windows_zip_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root=$1
build=$2
failed=0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
if [ "$build" != "$root/build-windows" ]; then
   echo "FAIL: windows/build.sh zips $root/build-windows, not this build ($build)"
   exit 1
fi

# A folder that is not there: no user, root included, can write in it.
missing=$tmp/not-there
TMPDIR=$missing "$root/windows/build.sh" zip "$tmp/unwritable" >"$tmp/out" 2>&1
status=$?
cat "$tmp/out"
if [ "$status" = 0 ]; then
   echo "FAIL: the zip step passed with TMPDIR=$missing"
   failed=1
else
   echo "yes: the zip step failed (status $status) with TMPDIR=$missing"
fi
if grep -qF "$missing" "$tmp/out"; then
   echo "yes: its output names $missing"
else
   echo "FAIL: its output does not name $missing"
   failed=1
fi
if [ -e "$tmp/unwritable/car-windows.zip" ]; then
   echo "FAIL: it left $tmp/unwritable/car-windows.zip"
   failed=1
else
   echo "yes: it left no zip"
fi

if ! "$root/windows/build.sh" zip "$tmp/again" >"$tmp/out" 2>&1; then
   cat "$tmp/out"
   echo "FAIL: the zip step failed with a TMPDIR it can write"
   failed=1
elif cmp "$build/car-windows.zip" "$tmp/again/car-windows.zip"; then
   echo "yes: made again, the zip is the build's, byte for byte"
else
   echo "FAIL: made again, the zip differs from $build/car-windows.zip"
   failed=1
fi
exit "$failed"
