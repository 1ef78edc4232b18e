#!/bin/sh
# build.sh with a CMake too old for the presets (Debian 11 has 3.18): it must
# stop at once with status 1 and say so, not fail inside CMake.
#
#   tests/old_cmake_test.sh SOURCE_FOLDER
set -u
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/cmake" <<'FAKE'
#!/bin/sh
echo "cmake version 3.18.4"
FAKE
chmod +x "$fake/cmake"
PATH="$fake:$PATH" "$1/build.sh" package >"$fake/out" 2>&1
status=$?
cat "$fake/out"
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; exit 1; }
grep -q "CMake 3.18 is older than 3.21, which the presets" "$fake/out" ||
   { echo "FAIL: no plain reason"; exit 1; }
echo "PASS"
