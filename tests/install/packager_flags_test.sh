#!/usr/bin/env bash
# A packager's dpkg-buildflags settings win over the build's own: the source
# configured as a release build (Release, as the default preset) under each
# packager's environment below gives, on the program's compile and link
# lines, every flag dpkg-buildflags gives under that environment (less the
# vendor's -g -O2 and path mapping, which the build type and the build set),
# without the flags the packager turned off, and the packager's optimisation
# level last, where it wins. The build's default, DEB_BUILD_MAINT_OPTIONS=
# hardening=+all and stack-clash protection, holds only when the packager
# sets no DEB_BUILD_MAINT_OPTIONS. A program built with hardening=
# -stackprotector then has no stack guard (tests/hardening_test.sh).
#
#   tests/install/packager_flags_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
SRC=$1
HARDENING_TEST=$SRC/tests/hardening_test.sh
JOBS=$(nproc 2>/dev/null || echo 2)

command -v dpkg-buildflags >/dev/null ||
   { echo "dpkg-buildflags (dpkg-dev) is not installed: ./build.sh test installs it"; exit 1; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# Nothing of the machine's own packager settings: each case sets its own.
# Nor the flags themselves that dpkg-buildpackage exports (CFLAGS,
# CXXFLAGS, LDFLAGS ... for a packager's dh_auto_test): CMake would take
# them in every case's configure run.
mapfile -t names < <(compgen -e)
for name in "${names[@]}"; do
   case $name in
   DEB_*) unset "$name" ;;
   esac
done
flag_list=$(dpkg-buildflags --list)
mapfile -t names <<<"$flag_list"
for name in "${names[@]}"; do
   [ -z "$name" ] || unset "$name"
done

# NAME | the packager's environment | flags that must be missing | the
# optimisation level that must come last.
CASES=(
   "none||-O2 -g|-O3"
   "no-stack-guard|DEB_BUILD_MAINT_OPTIONS=hardening=-stackprotector|-fstack-protector-strong|-O3"
   "appended|DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_APPEND=-O1 DEB_CPPFLAGS_APPEND=-DCAR_PACKAGERS_DEFINE DEB_LDFLAGS_APPEND=-Wl,--as-needed DEB_CXXFLAGS_STRIP=-fstack-protector-strong|-fstack-protector-strong -O2|-O1"
   "noopt|DEB_BUILD_OPTIONS=noopt|-O2|-O0"
)
# Flags that every case's lines must also hold.
declare -A MUST=(
   [none]="-fstack-protector-strong -fstack-clash-protection -Wl,-z,now"
   [no-stack-guard]=""
   [appended]="-O1 -DCAR_PACKAGERS_DEFINE -Wl,--as-needed -Wl,-z,now"
   [noopt]="-O0"
)

failed=0
fail() {
   echo "FAIL ($case_name): $*"
   failed=1
   case_failed=1
}

# has WORD LINE...: the word is one of the line's words.
has() {
   local word=$1 w
   shift
   for w in "$@"; do
      [ "$w" = "$word" ] && return 0
   done
   return 1
}

# The compile line of src/app/main.cpp and the program's link line, from a
# configured build folder $1.
compile_line() {
   awk -v file="$SRC/src/app/main.cpp" '
      /"command":/ { command = $0 }
      /"file":/ && index($0, "\"" file "\"") { print command }' "$1/compile_commands.json"
}

for entry in "${CASES[@]}"; do
   IFS='|' read -r case_name settings missing last_o <<<"$entry"
   case_failed=0
   read -r -a environment <<<"$settings"
   build=$SCRATCH/$case_name
   # An empty environment list is given as a harmless assignment.
   env "${environment[@]:-CAR_NO_SETTING=1}" cmake -S "$SRC" -B "$build" -G "Unix Makefiles" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      >"$build.log" 2>&1 || { cat "$build.log"; fail "configuring failed"; continue; }
   compile=$(compile_line "$build")
   link=$(cat "$build/CMakeFiles/car.dir/link.txt")
   read -r -a compile_words <<<"${compile#*\"command\": \"}"
   read -r -a link_words <<<"$link"
   [ ${#compile_words[@]} -gt 1 ] || { fail "no compile line for src/app/main.cpp"; continue; }

   # What dpkg-buildflags gives under this environment (with the build's
   # default when DEB_BUILD_MAINT_OPTIONS is unset), less the vendor's
   # optimisation, debugging and path-mapping options.
   maint=()
   ours=
   if [[ " $settings" != *" DEB_BUILD_MAINT_OPTIONS="* ]]; then
      maint=(DEB_BUILD_MAINT_OPTIONS=hardening=+all)
      ours=-fstack-clash-protection
   fi
   all_given=()
   for kind in CPPFLAGS CXXFLAGS LDFLAGS; do
      given=$(env "${environment[@]:-CAR_NO_SETTING=1}" "${maint[@]:-CAR_NO_SETTING=1}" \
         dpkg-buildflags --get "$kind")
      read -r -a given_words <<<"$given"
      all_given+=("${given_words[@]}")
      for flag in "${given_words[@]}"; do
         case $flag in
         -g | -O2 | -ffile-prefix-map=* | -fdebug-prefix-map=*) continue ;;
         esac
         if [ "$kind" = LDFLAGS ]; then
            has "$flag" "${link_words[@]}" || fail "dpkg-buildflags' $flag is not on the link line: $link"
         else
            has "$flag" "${compile_words[@]}" || fail "dpkg-buildflags' $flag is not on the compile line: $compile"
         fi
      done
   done
   # No hardening flag that dpkg-buildflags does not give, but for the
   # build's own default.
   for flag in "${compile_words[@]}" "${link_words[@]}"; do
      case $flag in
      -fstack-* | -fcf-protection* | -mbranch-protection* | -D_FORTIFY_SOURCE* | -Wl,-z,*)
         has "$flag" "${all_given[@]}" $ours || fail "$flag is not dpkg-buildflags' for these settings"
         ;;
      esac
   done
   for flag in ${MUST[$case_name]}; do
      has "$flag" "${compile_words[@]}" "${link_words[@]}" || fail "$flag is missing: $compile / $link"
   done
   for flag in $missing; do
      ! has "$flag" "${compile_words[@]}" "${link_words[@]}" || fail "$flag is there: $compile / $link"
   done
   optimisation=
   for w in "${compile_words[@]}"; do
      case $w in
      -O*) optimisation=$w ;;
      esac
   done
   [ "$optimisation" = "$last_o" ] || fail "the last optimisation option is $optimisation, not $last_o: $compile"
   [ "$case_failed" = 1 ] || echo "yes: $case_name (${settings:-nothing set})"
done

# The program of a packager's build without the stack guard, built with
# debugging information so that the options of each unit can be read:
# stack guard gone, whatever else dpkg-buildflags gives for it there.
build=$SCRATCH/program
settings=DEB_BUILD_MAINT_OPTIONS=hardening=-stackprotector
env "$settings" cmake -S "$SRC" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
   -DBUILD_TESTING=OFF >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" --target car -j "$JOBS" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
without=stackprotector
cxxflags=$(env "$settings" dpkg-buildflags --get CXXFLAGS)
ldflags=$(env "$settings" dpkg-buildflags --get LDFLAGS)
[[ " $cxxflags " == *" -fstack-clash-protection "* ]] || without+=,stackclash
[[ " $ldflags " == *" -Wl,-z,now "* ]] || without+=,bindnow
case_name="the program built with $settings"
echo "$case_name: hardening_test.sh --without $without"
sh "$HARDENING_TEST" --without "$without" "$build/car" || fail "its hardening is not the packager's"
exit "$failed"
