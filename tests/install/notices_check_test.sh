#!/usr/bin/env bash
# windows/notices_check.sh on linker maps of a build folder made here: each
# archive passes only when its name is in windows/licences.txt and its file
# is where the table says (the build folder, the Windows prefix, a Debian
# package's files, or for libquadmath a folder given by -L); a file of a
# listed name from anywhere else fails, and the message names its path.
# Runs without the cross toolchain: its archives appear only as planted
# copies, and a package's own file stands for the toolchain's (dpkg's
# /usr/bin/dpkg, listed in a copy of the table).
#
#   tests/install/notices_check_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
SRC=$1
CHECK=$SRC/windows/notices_check.sh
TABLE=$SRC/windows/licences.txt

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
BUILD=$SCRATCH/build
ELSEWHERE=$SCRATCH/elsewhere
MINE=$SCRATCH/my-quadmath
mkdir -p "$BUILD/deps/prefix/lib" "$BUILD/CMakeFiles/car.dir" "$ELSEWHERE" "$MINE"
cat >"$BUILD/CMakeCache.txt" <<EOF
CAR_WINDOWS_PREFIX:PATH=$BUILD/deps/prefix
CMAKE_EXE_LINKER_FLAGS:STRING=-Wl,--as-needed -L$MINE
EOF
for f in "$BUILD/libcar_app.a" "$BUILD/CMakeFiles/car.dir/objects.a" "$BUILD/deps/prefix/lib/liballeg.a" \
   "$ELSEWHERE/libole32.a" "$ELSEWHERE/liballeg.a" "$ELSEWHERE/libcar_app.a" "$ELSEWHERE/libplanted.a" \
   "$ELSEWHERE/dpkg" "$BUILD/deps/prefix/lib/libcar_model.a" "$MINE/libquadmath.a" "$MINE/libole32.a"; do
   : >"$f"
done
# dpkg's own program, a file of the package dpkg.
DPKG=/usr/bin/dpkg
# The table with dpkg's own file standing for a toolchain archive.
{ cat "$TABLE"; echo "dpkg             dpkg                            a stand-in for the toolchain's"; } \
   >"$SCRATCH/table.txt"

# A map in GNU ld's form, taking one member of each archive given.
write_map() {
   echo "Archive member included to satisfy reference by file (symbol)"
   echo
   local a
   for a in "$@"; do
      echo "$a(member.o)"
      echo "                              CMakeFiles/car.dir/src/app/main.cpp.obj (some_symbol)"
   done
   echo
   echo "Discarded input sections"
}

# NAME | the map's archives (as the link names them) | status | a pattern
# (* for any text) that stderr must match.
CASES=(
   "the build's own and the prefix's|libcar_app.a CMakeFiles/car.dir/objects.a deps/prefix/lib/liballeg.a|0|"
   "a package's file, by its path|$DPKG /usr/lib/../bin/dpkg|0|"
   "the user's libquadmath from a -L folder|$MINE/libquadmath.a|0|"
   "a toolchain archive from elsewhere|$ELSEWHERE/libole32.a|1|members of $ELSEWHERE/libole32.a, no Debian package's file, nor this build's;*the libole32.a that is the Debian package mingw-w64-x86-64-dev's file:"
   "a toolchain archive from a -L folder|$MINE/libole32.a|1|members of $MINE/libole32.a, a file of a folder given by -L*mingw-w64-x86-64-dev's file:"
   "Allegro from elsewhere|$ELSEWHERE/liballeg.a|1|members of $ELSEWHERE/liballeg.a, no Debian package's file, nor this build's;*liballeg.a that is a file of the Windows prefix $BUILD/deps/prefix:"
   "car's own from elsewhere|$ELSEWHERE/libcar_app.a|1|members of $ELSEWHERE/libcar_app.a, no Debian package's file*libcar_app.a that is a file of the build folder $BUILD:"
   "car's own from the prefix|deps/prefix/lib/libcar_model.a|1|members of $BUILD/deps/prefix/lib/libcar_model.a, a file of the Windows prefix"
   "a package's file planted elsewhere|$ELSEWHERE/dpkg|1|members of $ELSEWHERE/dpkg, no Debian package's file*the Debian package dpkg's file:"
   "an archive not in the table|$ELSEWHERE/libplanted.a|1|members of $ELSEWHERE/libplanted.a, which has no licence"
   "one from elsewhere among good ones|libcar_app.a $ELSEWHERE/libole32.a deps/prefix/lib/liballeg.a|1|members of $ELSEWHERE/libole32.a, no Debian"
)

failed=0
for entry in "${CASES[@]}"; do
   IFS='|' read -r name archives want_status want_message <<<"$entry"
   read -r -a list <<<"$archives"
   write_map "${list[@]}" >"$BUILD/car.map"
   status=0
   bash "$CHECK" "$BUILD/car.map" "$SCRATCH/table.txt" >"$SCRATCH/out" 2>"$SCRATCH/err" || status=$?
   message=$(cat "$SCRATCH/err")
   # The pattern unquoted: its * matches any text.
   # shellcheck disable=SC2053
   if [ "$status" != "$want_status" ]; then
      echo "FAIL: $name: status $status, not $want_status; it said: $message $(cat "$SCRATCH/out")"
      failed=1
   elif [[ $message != *$want_message* ]]; then
      echo "FAIL: $name: the message does not hold \"$want_message\": $message"
      failed=1
   elif [ "$want_status" = 0 ] && [ -n "$message" ]; then
      echo "FAIL: $name: passed, but said: $message"
      failed=1
   else
      echo "yes: $name${message:+: $message}"
   fi
done
exit "$failed"
