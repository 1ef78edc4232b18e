#!/usr/bin/env bash
# The build's own scripts (build.sh, tools/, windows/, cross/) against
# stand-ins for the tools that are slow or change the machine (apt, dpkg,
# Wine, cmake, ctest, shellcheck, df ...): each case plants a situation and
# checks what the script did with it. Nothing is installed, and nothing
# is written outside temporary folders.
#
#   tests/build_scripts_test.sh SOURCE_DIR CASE   one case
#   tests/build_scripts_test.sh --list            the cases' names
set -euo pipefail
export LC_ALL=C

# The cases, each a function case_NAME below.
CASES=(CheckScriptsCoversEveryScriptAtWarningLevel ReproducibleSecondBuildIsInFrench
       ZipMadeAgainHoldsOnlyTheFolder NoticesTableLeavesOutTheOrigin WineWrappersKeepAFailure
       CrossBuildMarksOnlyPinnedDependenciesAutomatic WindowsHostToolsWithoutTheUsersFlags
       AllegroSourceFetchedOnceByTwoStagesAtOnce SourceTarballHoldsTheTrackedSourcesAlone
       HelpListsTheVerbsAndAWrongOneIsNamed TestNamesItsPartsAndTheWhole FullDiskIsSaid
       TestRunsEachLabelOnce)
if [ "${1:-}" = --list ]; then
   printf '%s\n' "${CASES[@]}"
   exit 0
fi
SRC=$(cd "$1" && pwd)
CASE=$2
# How long a wait for another process may take, on a busy machine.
WAIT_BOUND_S=30

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
STANDINS=$tmp/bin
mkdir "$STANDINS"
PATH=$STANDINS:$PATH

failed=0
pass() { echo "yes: $*"; }
fail() {
   echo "FAIL: $*"
   failed=1
}

# standin NAME: a program NAME in $STANDINS, its body (bash) from stdin.
standin() {
   { echo '#!/usr/bin/env bash'; cat; } > "$STANDINS/$1"
   chmod +x "$STANDINS/$1"
}

# A dpkg-query that has every package installed, and gives the native
# versions asked for.
standin_all_installed() {
   standin dpkg-query <<'EOF'
echo "install ok installed"
EOF
}

# copy_tree DEST FILE...: the source's files named, into DEST.
copy_tree() {
   local dest=$1 f
   shift
   for f; do
      mkdir -p "$dest/$(dirname "$f")"
      cp -a "$SRC/$f" "$dest/$f"
   done
}

# A copy of build.sh with what it sources, and a CMake, a ctest and a dpkg
# that do nothing but say what they were asked; the Allegro source looks
# fetched (a stand-in sha256sum passes it).
build_sh_copy() {
   local dest=$1
   copy_tree "$dest" build.sh CMakePresets.json CMakeLists.txt tools/install_missing.sh \
      tools/allegro_source.sh tools/source_date_epoch.sh tools/source_tarball.sh
   echo 1700000000 > "$dest/.source-date-epoch"
   mkdir -p "$dest/build-windows/deps"
   : > "$dest/build-windows/deps/allegro4.4_4.4.3.1.orig.tar.gz"
   standin_all_installed
   standin sha256sum <<'EOF'
cat > /dev/null
EOF
   standin cmake <<'EOF'
if [ "$1" = --version ]; then
   echo "cmake version 3.25.1"
   exit 0
fi
echo "cmake $*" >> "$ASKED"
case "$1:${CMAKE_FAILS:-}" in
--preset:configure)
   echo "CMake Error: The test project needs language C" >&2
   exit 1
   ;;
--build:build)
   echo "cc1plus: fatal error: cannot write object file" >&2
   exit 1
   ;;
esac
EOF
   standin ctest <<'EOF'
echo "ctest $*" >> "$ASKED"
if [ -n "${CTEST_FAILS:-}" ] && [[ " $* " == *" $CTEST_FAILS "* ]]; then
   echo "50% tests passed, 5 tests failed out of 10"
   exit 8
fi
echo "100% tests passed, 0 tests failed out of 10"
EOF
   export ASKED=$tmp/asked
}

# check-scripts gives shellcheck every tracked shell script (and build.sh,
# CI's .ci/run, .ci/stage, .ci/stop-run and the launcher install/car.in,
# which have no .sh), at
# warning level or finer, following what they source, and then runs the
# package checks. Run in a copy of the source folder (its build folders
# left out), where the package checks are a stand-in that says it ran.
case_CheckScriptsCoversEveryScriptAtWarningLevel() {
   local copy=$tmp/src
   mkdir "$copy"
   tar -c -C "$SRC" --exclude=./.git --exclude=./build --exclude='./build-*' . | tar -x -C "$copy"
   printf '#!/bin/sh\n: > "$PACKAGE_CHECKS_RAN"\n' > "$copy/tests/package_checks_test.sh"
   # (CI's own tests have theirs; here they only say they ran.)
   printf '#!/bin/sh\n: > "$PACKAGE_CHECKS_RAN.ci_run"\n' > "$copy/tests/ci_run_test.sh"
   printf '#!/bin/sh\n: > "$PACKAGE_CHECKS_RAN.ci_labels"\n' > "$copy/tests/ci_labels_test.sh"
   standin shellcheck <<'EOF'
printf '%s\n' "$@" > "$SHELLCHECK_ARGS"
EOF
   standin_all_installed
   export SHELLCHECK_ARGS=$tmp/args PACKAGE_CHECKS_RAN=$tmp/package-checks-ran
   local status=0
   "$copy/build.sh" check-scripts >"$tmp/out" 2>&1 || status=$?
   [ "$status" = 0 ] || { cat "$tmp/out"; fail "check-scripts failed ($status)"; return; }
   [ -f "$PACKAGE_CHECKS_RAN" ] && pass "the package checks ran" || fail "the package checks did not run"
   [ -f "$PACKAGE_CHECKS_RAN.ci_run" ] && [ -f "$PACKAGE_CHECKS_RAN.ci_labels" ] &&
      pass "CI's own tests ran" || fail "CI's own tests did not run"
   local args severity='' follows=0 i given=()
   mapfile -t args < "$SHELLCHECK_ARGS"
   for ((i = 0; i < ${#args[@]}; i++)); do
      case ${args[i]} in
      -S) severity=${args[i + 1]:-}; i=$((i + 1)) ;;
      --severity=*) severity=${args[i]#*=} ;;
      -x | --external-sources) follows=1 ;;
      -*) ;;
      *) given+=("${args[i]#./}") ;;
      esac
   done
   case $severity in
   warning | info | style) pass "shellcheck at level $severity" ;;
   *) fail "shellcheck at level '${severity:-error (its default)}', not warning: ${args[*]}" ;;
   esac
   [ "$follows" = 1 ] && pass "shellcheck follows what the scripts source (-x)" ||
      fail "shellcheck does not follow sourced files (-x): ${args[*]}"
   local listing wanted=() missing=()
   if git -C "$SRC" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      listing=$(git -C "$SRC" ls-files '*.sh')
   else
      listing=$(cd "$copy" && find . -name '*.sh' | sed 's|^\./||')
   fi
   mapfile -t wanted <<<"$listing"
   wanted+=(build.sh .ci/run .ci/stage .ci/stop-run install/car.in)
   local w
   for w in "${wanted[@]}"; do
      [[ " ${given[*]} " == *" $w "* ]] || missing+=("$w")
   done
   if [ ${#missing[@]} = 0 ]; then
      pass "shellcheck was given all ${#wanted[@]} scripts"
   else
      fail "shellcheck was not given: ${missing[*]}"
   fi
}

# tools/check_reproducible.sh builds the second time in French: the
# environment its second build.sh sees has no LC_ALL, LANG=fr_FR.UTF-8 in
# a locale that takes (ld speaks French), TZ=UTC+14 and umask 002; the
# first in the C locale. Run on a repository of its own whose build.sh
# writes down what it sees and makes the same artefacts each time. The
# stand-in ld speaks French as gettext would: LC_ALL first, then
# LC_MESSAGES, then LANG, in a locale localedef made in LOCPATH.
case_ReproducibleSecondBuildIsInFrench() {
   local repo=$tmp/repo
   copy_tree "$repo" tools/check_reproducible.sh tools/install_missing.sh tools/source_tarball.sh \
      CMakeLists.txt install/changelog
   cat > "$repo/build.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
{
   echo "LC_ALL=${LC_ALL-(unset)} LANG=${LANG-(unset)} TZ=${TZ-(unset)} umask=$(umask)"
   echo "ld: $(ld --no-such-option 2>&1 || true)"
} > "$CAR_RECORDS/$(basename "$PWD").$1"
deb=$(sed -n '1s/^car (\([^)]*\)).*/\1/p' install/changelog)
version=$(sed -n 's/^project(car VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
case $1 in
package) mkdir -p build-release && echo deb > "build-release/car_${deb}_amd64.deb" ;;
windows) mkdir -p build-windows && echo zip > build-windows/car-windows.zip && echo exe > build-windows/car.exe ;;
dist) mkdir -p build-dist && echo tarball > "build-dist/car-$version.tar.gz" ;;
esac
EOF
   chmod +x "$repo/build.sh"
   git -C "$repo" init -q
   git -C "$repo" add -A
   git -C "$repo" -c user.name=car -c user.email=car@car.invalid commit -qm "the test's repository"
   standin_all_installed
   standin faketime <<'EOF'
# faketime -f OFFSET COMMAND...: the command, on the real clock.
shift 2
exec "$@"
EOF
   standin localedef <<'EOF'
for out; do :; done
mkdir -p "$out"
EOF
   standin ld <<'EOF'
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
if [ "$locale" = fr_FR.UTF-8 ] && [ -d "${LOCPATH:-/nowhere}/fr_FR.UTF-8" ]; then
   echo "ld: option non reconnue « $1 »"
else
   echo "ld: unrecognized option '$1'"
fi
exit 1
EOF
   export CAR_RECORDS=$tmp/records
   mkdir "$CAR_RECORDS"
   # LC_ALL=C is exported here, as build.sh exports it before it runs the
   # check: the second build must drop it.
   local status=0
   "$repo/tools/check_reproducible.sh" >"$tmp/out" 2>&1 || status=$?
   [ "$status" = 0 ] || { cat "$tmp/out"; fail "the check failed ($status)"; return; }
   local version first second
   version=$(sed -n 's/^project(car VERSION \([0-9][0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
   first=$(cat "$CAR_RECORDS/car.package" 2>/dev/null || echo "no first build")
   second=$(cat "$CAR_RECORDS/car-$version.package" 2>/dev/null || echo "no second build")
   if [[ $first == "LC_ALL=C LANG=C TZ=UTC umask=0022"*"unrecognized option"* ]]; then
      pass "the first build in C: $first"
   else
      fail "the first build is not in the C locale, TZ=UTC, umask 022: $first"
   fi
   if [[ $second == "LC_ALL=(unset) LANG=fr_FR.UTF-8 TZ=<+14>-14 umask=0002"*"non reconnue"* ]]; then
      pass "the second build in French: $second"
   else
      fail "the second build is not in French (no LC_ALL, LANG=fr_FR.UTF-8 that takes), TZ=UTC+14, umask 002: $second"
   fi
}

# The zip made again in the same place holds what the folder holds now,
# not also an entry dropped since: zip adds to an archive that is there.
# The stand-in zip does as zip does: it adds the names it reads to the
# archive (here a list of names), keeping those it holds.
case_ZipMadeAgainHoldsOnlyTheFolder() {
   standin zip <<'EOF'
# zip -q -X ARCHIVE -@
archive=${*: -2:1}
{ [ ! -f "$archive" ] || cat "$archive"; cat; } | sort -u > "$archive.new"
mv "$archive.new" "$archive"
EOF
   # shellcheck source=../windows/reproducible_zip.sh
   source "$SRC/windows/reproducible_zip.sh"
   local stage=$tmp/stage zip=$tmp/out/car-windows.zip
   mkdir -p "$stage/car/m" "$tmp/out"
   echo exe > "$stage/car/car.exe"
   echo image > "$stage/car/m/autko.bmp"
   echo gone > "$stage/car/DROPPED.txt"
   SOURCE_DATE_EPOCH=1700000000 reproducible_zip "$stage" car "$zip"
   rm "$stage/car/DROPPED.txt"
   SOURCE_DATE_EPOCH=1700000000 reproducible_zip "$stage" car "$zip"
   local held now
   held=$(cat "$zip")
   now=$(cd "$stage" && find car | sort)
   if [ "$held" = "$now" ]; then
      pass "made again, the zip holds the folder's $(wc -l <<<"$now") entries alone"
   else
      fail "made again, the zip holds: $(tr '\n' ' ' <<<"$held"); the folder: $(tr '\n' ' ' <<<"$now")"
   fi
}

# THIRD-PARTY-NOTICES.txt's table gives each archive of
# windows/licences.txt with its licence, and not the table's origin column
# (where the build takes the file from, which means nothing to a user).
case_NoticesTableLeavesOutTheOrigin() {
   # shellcheck source=../windows/licence_table.sh
   source "$SRC/windows/licence_table.sh"
   local table=$SRC/windows/licences.txt out rows=0 name origin licence line words
   out=$(licence_table "$table")
   while read -r name origin licence; do
      rows=$((rows + 1))
      line=$(awk -v n="$name" '$1 == n' <<<"$out")
      read -r -a words <<<"$line"
      if [ "${words[*]:1}" != "$licence" ]; then
         fail "$name: the notices say \"${words[*]:1}\", not its licence \"$licence\" (origin $origin)"
      fi
   done < <(sed -e 's/#.*//' "$table" | awk 'NF')
   [ "$rows" -gt 0 ] || fail "no archives in $table"
   [ "$(wc -l <<<"$out")" = "$rows" ] || fail "the notices' table has $(wc -l <<<"$out") lines for $rows archives"
   [ "$failed" = 1 ] || pass "each of the $rows archives with its licence alone"
}

# windows/own-wine-prefix.sh and windows/run-under-wine.sh pass a test's
# failure on, and fail when they cannot work, never pass instead. The
# stand-in wine runs the "Windows program" (a script here) itself; the
# stand-in wineserver does nothing.
case_WineWrappersKeepAFailure() {
   standin wine <<'EOF'
exec "$@"
EOF
   standin wineserver <<'EOF'
exit 0
EOF
   local programs=$tmp/programs
   mkdir -p "$programs" "$tmp/template" "$tmp/copies"
   echo "a booted prefix" > "$tmp/template/system.reg"
   printf '#!/bin/sh\necho "the test ran"\nexit 0\n' > "$programs/passes"
   printf '#!/bin/sh\necho "the test failed" >&2\nexit 3\n' > "$programs/fails"
   # Fails silently (as Wine at a start) the first time, then passes.
   printf '#!/bin/sh\n[ -f "%s" ] || { : > "%s"; exit 5; }\necho "the test ran"\n' \
      "$tmp/started" "$tmp/started" > "$programs/silent-once"
   printf '#!/bin/sh\nexit 5\n' > "$programs/silent-always"
   printf '#!/bin/sh\n[ -f "$WINEPREFIX/system.reg" ] && [ "${WINEPREFIX%%/*}" = "%s" ] || exit 9\necho "in its own prefix"\n' \
      "$tmp/copies/prefix.XXXXXX" > "$programs/own-prefix"
   sed -i "s|\"$tmp/copies/prefix.XXXXXX\"|\"$tmp/copies\"|" "$programs/own-prefix"
   chmod +x "$programs"/*
   # WRAPPER | environment | program | status | what its output must hold
   local cases=(
      "own-wine-prefix|CAR_WINE_TEMPLATE=$tmp/template CAR_WINE_COPIES=$tmp/copies|fails|3|the test failed"
      "own-wine-prefix|CAR_WINE_TEMPLATE=$tmp/template CAR_WINE_COPIES=$tmp/copies|passes|0|the test ran"
      "own-wine-prefix|CAR_WINE_TEMPLATE=$tmp/template CAR_WINE_COPIES=$tmp/copies|own-prefix|0|in its own prefix"
      "own-wine-prefix|CAR_WINE_TEMPLATE=$tmp/template CAR_WINE_COPIES=$tmp/not-there|passes|1|"
      "run-under-wine|WINEPREFIX=$tmp/template|fails|3|the test failed"
      "run-under-wine|WINEPREFIX=$tmp/template|passes|0|the test ran"
      "run-under-wine|WINEPREFIX=$tmp/template|silent-once|0|starting it once more"
      "run-under-wine|WINEPREFIX=$tmp/template|silent-always|5|starting it once more"
      "run-under-wine|WINEPREFIX=$tmp/template TMPDIR=$tmp/not-there|passes|2|cannot make a temporary file in $tmp/not-there"
      "run-under-wine|CAR_NO_PREFIX=1|passes|2|WINEPREFIX is not set"
   )
   local entry wrapper settings program want_status want_text status out environment
   for entry in "${cases[@]}"; do
      IFS='|' read -r wrapper settings program want_status want_text <<<"$entry"
      read -r -a environment <<<"$settings"
      rm -f "$tmp/started"
      status=0
      out=$(env -u WINEPREFIX "${environment[@]}" "$SRC/windows/$wrapper.sh" "$programs/$program" 2>&1) ||
         status=$?
      if [ "$status" != "$want_status" ]; then
         fail "$wrapper.sh, $program ($settings): status $status, not $want_status; it said: $out"
      elif [[ $out != *"$want_text"* ]]; then
         fail "$wrapper.sh, $program ($settings): its output does not hold \"$want_text\": $out"
      elif [ -n "$(ls -A "$tmp/copies")" ]; then
         fail "$wrapper.sh, $program: left $(ls -A "$tmp/copies") in the prefixes' folder"
      else
         pass "$wrapper.sh, $program ($settings): status $status"
      fi
   done
}

# cross/build.sh on a machine without the target's libstdc++6: apt would
# take the archive's versions, so both it and its dependency libgcc-s1 are
# pinned to the native versions; the one wanted stays marked as installed
# by hand, and only the dependency becomes automatic (apt autoremove may
# take it with the other). The run stops at the next step (apt-cache
# fails on purpose).
case_CrossBuildMarksOnlyPinnedDependenciesAutomatic() {
   local copy=$tmp/src
   copy_tree "$copy" cross/build.sh tools/install_missing.sh
   standin dpkg <<'EOF'
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo arm64 ;;
*) echo "dpkg $*" >> "$ASKED" ;;
esac
EOF
   standin dpkg-query <<'EOF'
for p; do :; done
case "$*:$p" in
*'${Status}'*:*:arm64) echo "unknown ok not-installed" ;;
*'${Status}'*) echo "install ok installed" ;;
*'${Version}'*:*:amd64) echo "12.2.0-14+deb12u1" ;;
*) exit 1 ;;
esac
EOF
   standin apt-get <<'EOF'
# -s: a plan in apt's form for each package named and its dependency, at
# the version pinned or the archive's.
if [[ " $* " == *" -s "* ]]; then
   declare -A version=()
   for arg; do
      case $arg in
      *:arm64=*) name=${arg%%:*} version[$name]=${arg#*=} ;;
      *:arm64) version[${arg%%:*}]=${version[${arg%%:*}]:-} ;;
      esac
   done
   [ -z "${version[libstdc++6]+set}" ] || version[libgcc-s1]=${version[libgcc-s1]:-}
   for name in "${!version[@]}"; do
      echo "Inst $name:arm64 (${version[$name]:-12.2.0-14} Debian:12/stable [arm64])"
   done
   exit 0
fi
echo "apt-get $*" >> "$ASKED"
EOF
   standin apt-mark <<'EOF'
echo "apt-mark $*" >> "$ASKED"
EOF
   standin apt-cache <<'EOF'
echo "E: the test stops here" >&2
exit 100
EOF
   standin sudo <<'EOF'
exec "$@"
EOF
   export ASKED=$tmp/asked
   : > "$ASKED"
   "$copy/cross/build.sh" package arm64 >"$tmp/out" 2>&1 || true
   local asked
   asked=$(cat "$ASKED")
   if [[ $asked != *"install -y libgcc-s1:arm64=12.2.0-14+deb12u1 libstdc++6:arm64=12.2.0-14+deb12u1"* ]]; then
      cat "$tmp/out"
      fail "not installed at the native versions: $asked"
   elif [[ $asked == *"apt-mark auto libstdc++6:arm64"* ]]; then
      fail "the wanted libstdc++6:arm64 was marked automatic: $asked"
   elif [[ $asked != *"apt-mark auto libgcc-s1:arm64"* ]]; then
      fail "the dependency libgcc-s1:arm64, pinned only for its version, was not marked automatic: $asked"
   else
      pass "libstdc++6:arm64 stays installed by hand, libgcc-s1:arm64 is automatic"
   fi
}

# The programs of the Windows build that are built for this machine (the
# sprite tool) are configured without the user's flags, which are for
# car.exe: a Windows folder in LDFLAGS, options only mingw knows.
case_WindowsHostToolsWithoutTheUsersFlags() {
   standin cmake <<'EOF'
[ "$1" != -S ] || env > "$CMAKE_ENV"
EOF
   export CMAKE_ENV=$tmp/env
   # shellcheck source=../windows/host_tools.sh
   source "$SRC/windows/host_tools.sh"
   local seen
   OUT=$tmp/out JOBS=1 CPPFLAGS=-DUSERS_CPPFLAGS CFLAGS=-users-cflags CXXFLAGS=-users-cxxflags \
      LDFLAGS=-L/opt/my-quadmath build_icon_tool
   [ -f "$CMAKE_ENV" ] || { fail "build_icon_tool did not configure"; return; }
   seen=$(grep -E '^(CPPFLAGS|CFLAGS|CXXFLAGS|LDFLAGS)=' "$CMAKE_ENV" || true)
   if [ -z "$seen" ]; then
      pass "the icon tool is configured without CPPFLAGS, CFLAGS, CXXFLAGS and LDFLAGS"
   else
      fail "the icon tool is configured with the user's $(tr '\n' ' ' <<<"$seen")"
   fi
}

# Two stages fetch the Allegro source at once (CI runs them side by side):
# one fetches, the other waits for it and then finds the tarball. The
# stand-in fetch waits, within a bound, until the other stage either waits
# for the lock (a flock that says so first) or fetches too: the overlap
# that the lock must prevent.
case_AllegroSourceFetchedOnceByTwoStagesAtOnce() {
   local real_flock
   real_flock=$(command -v flock)
   standin flock <<EOF
: > "\$MARKS/waiting.\$STAGE"
exec $real_flock "\$@"
EOF
   export MARKS=$tmp/marks
   mkdir "$MARKS"
   local stage pids=()
   for stage in 1 2; do
      (
         export STAGE=$stage
         # shellcheck source=../tools/allegro_source.sh
         source "$SRC/tools/allegro_source.sh"
         ALLEGRO_CACHE=$tmp/cache
         ALLEGRO_SOURCE=$ALLEGRO_CACHE/$ALLEGRO_TARBALL
         # shellcheck disable=SC2034 # allegro_source_ok checks the tarball with it
         ALLEGRO_SHA256=$(echo "the Allegro source" | sha256sum | cut -d' ' -f1)
         other=$((3 - stage))
         fetch_allegro_source_now() {
            if ! mkdir "$MARKS/fetching"; then
               echo "stage $STAGE" > "$MARKS/overlap"
               return 1
            fi
            echo "stage $STAGE" >> "$MARKS/fetches"
            local waited=0
            until [ -e "$MARKS/waiting.$other" ] || [ -e "$MARKS/overlap" ]; do
               [ "$waited" -lt $((WAIT_BOUND_S * 10)) ] || { echo "stage $STAGE: no sign of the other" > "$MARKS/timeout"; break; }
               sleep 0.1
               waited=$((waited + 1))
            done
            echo "the Allegro source" > "$ALLEGRO_SOURCE"
            rmdir "$MARKS/fetching"
         }
         fetch_allegro_source
      ) &
      pids+=($!)
   done
   local pid status=0
   for pid in "${pids[@]}"; do
      wait "$pid" || status=$?
   done
   if [ -e "$MARKS/overlap" ]; then
      fail "the two stages fetched at once"
   elif [ -e "$MARKS/timeout" ]; then
      fail "$(cat "$MARKS/timeout") in $WAIT_BOUND_S s"
   elif [ "$status" != 0 ] || [ "$(wc -l < "$MARKS/fetches")" != 1 ]; then
      fail "status $status, fetches: $(cat "$MARKS/fetches" 2>/dev/null)"
   else
      pass "one stage fetched, the other waited for it and took its tarball"
   fi
}

# The source tarball (./build.sh dist, the zip's source) holds the tracked
# files and nothing else, and none of them is what a build or a ctest run
# leaves (an ignored file committed, Testing/). Outside a git checkout,
# the folder's tarball leaves out the build folders and Testing/.
case_SourceTarballHoldsTheTrackedSourcesAlone() {
   # shellcheck source=../tools/source_tarball.sh
   source "$SRC/tools/source_tarball.sh"
   # shellcheck source=../tools/source_date_epoch.sh
   source "$SRC/tools/source_date_epoch.sh"
   local version list want junk
   version=$(project_version "$SRC")
   # Build output by its names: CTest's, CMake's, the build folders.
   junk='(^|/)(Testing|CMakeFiles|build|build-[^/]*)/|(^|/)(CMakeCache\.txt|LastTest.*\.log|CTestCostData\.txt)$|\.o$'
   if git -C "$SRC" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      commit_tarball "$SRC" HEAD "$tmp/commit.tar.gz"
      list=$(tar -tzf "$tmp/commit.tar.gz" | grep -v '/$' | sed "s|^car-$version/||" | sort)
      want=$( (git -C "$SRC" ls-tree -r --name-only HEAD; echo "$SOURCE_DATE_EPOCH_FILE") | sort)
      if [ "$list" = "$want" ]; then
         pass "the commit's tarball holds its $(wc -l <<<"$want") tracked files and .source-date-epoch"
      else
         fail "the commit's tarball differs from the tracked files: $(diff <(echo "$want") <(echo "$list") | grep '^[<>]' | tr '\n' ' ')"
      fi
      local ignored built
      ignored=$(git -C "$SRC" ls-files -ci --exclude-standard)
      built=$(grep -E "$junk" <<<"$list" || true)
      if [ -n "$ignored$built" ]; then
         fail "build output is committed: $(echo "$ignored" "$built" | tr '\n' ' ')"
      else
         pass "no tracked file is build output, or ignored by .gitignore"
      fi
   else
      echo "not a git checkout: the commit's tarball is not checked"
   fi
   local folder=$tmp/unpacked f
   mkdir -p "$folder/src" "$folder/Testing/Temporary" "$folder/build" "$folder/build-release"
   cp "$SRC/CMakeLists.txt" "$folder/"
   echo "int main() {}" > "$folder/src/main.cpp"
   echo 1700000000 > "$folder/.source-date-epoch"
   for f in Testing/Temporary/LastTest.log Testing/Temporary/CTestCostData.txt build/CMakeCache.txt \
      build-release/car; do
      echo junk > "$folder/$f"
   done
   folder_tarball "$folder" "$tmp/folder.tar.gz"
   list=$(tar -tzf "$tmp/folder.tar.gz" | grep -v '/$' | sed "s|^car-$version/||" | sort | tr '\n' ' ')
   if [ "$list" = ".source-date-epoch CMakeLists.txt src/main.cpp " ]; then
      pass "the folder's tarball holds the sources alone"
   else
      fail "the folder's tarball holds: $list"
   fi
}

# ./build.sh --help lists every verb (each of build.sh's own) on a line of
# its own and exits 0; a wrong verb is named, with a pointer to --help,
# and no verb gives the help on stderr: both exit 2.
case_HelpListsTheVerbsAndAWrongOneIsNamed() {
   local copy=$tmp/src status help
   build_sh_copy "$copy"
   status=0
   help=$("$copy/build.sh" --help 2>"$tmp/err") || status=$?
   [ "$status" = 0 ] && [ ! -s "$tmp/err" ] && pass "--help: status 0" ||
      fail "--help: status $status, stderr: $(cat "$tmp/err")"
   # The verbs build.sh acts on: its main case's labels.
   local labels verbs=() verb listed=()
   labels=$(sed -n 's/^\([a-z0-9][a-z0-9 |-]*\))$/\1/p' "$SRC/build.sh" | tr -d ' ' | tr '|' '\n')
   mapfile -t verbs <<<"$labels"
   [ ${#verbs[@]} -gt 10 ] || fail "build.sh's verbs not found: ${verbs[*]}"
   for verb in "${verbs[@]}"; do
      grep -Eq "^  ([a-z0-9-]+, )*$verb( |,|$)" <<<"$help" || fail "--help does not list $verb"
   done
   # And every verb listed is one of them.
   labels=$(sed -n 's/^  \([a-z0-9, -]*[a-z0-9]\)\( .*\)\{0,1\}$/\1/p' <<<"$help" | sed 's/ .*//; s/, /\n/g')
   mapfile -t listed < <(sed 's/,$//' <<<"$labels" | tr ',' '\n' | sed '/^$/d')
   for verb in "${listed[@]}"; do
      [[ " ${verbs[*]} " == *" $verb "* ]] || fail "--help lists $verb, which build.sh does not know"
   done
   [ "$failed" = 1 ] || pass "--help lists the ${#verbs[@]} verbs, a line each"
   local usage
   usage=$(grep -c '' <<<"$help")
   status=0
   "$copy/build.sh" tset >"$tmp/out" 2>"$tmp/err" || status=$?
   if [ "$status" = 2 ] && grep -q "unknown verb: tset" "$tmp/err" && grep -q -- "--help" "$tmp/err"; then
      pass "a wrong verb: status 2, $(cat "$tmp/err")"
   else
      fail "a wrong verb: status $status, said: $(cat "$tmp/out" "$tmp/err")"
   fi
   status=0
   "$copy/build.sh" >"$tmp/out" 2>"$tmp/err" || status=$?
   if [ "$status" = 2 ] && [ ! -s "$tmp/out" ] && grep -qF "$(sed -n 2p <<<"$help")" "$tmp/err"; then
      pass "no verb: status 2, the help ($usage lines) on stderr"
   else
      fail "no verb: status $status, said: $(cat "$tmp/out" "$tmp/err")"
   fi
}

# ./build.sh test names each part as it starts and ends on one line for
# the whole run; a failed part is named at the end.
case_TestNamesItsPartsAndTheWhole() {
   local copy=$tmp/src status
   build_sh_copy "$copy"
   status=0
   "$copy/build.sh" test >"$tmp/out" 2>&1 || status=$?
   local started=() names last
   mapfile -t started < <(sed -n 's/^.*build\.sh: test: part \([0-9]*\) of \([0-9]*\), test-\(.*\)$/\3/p' "$tmp/out")
   last=$(tail -n 1 "$tmp/out")
   names=$(printf '%s, ' "${started[@]}")
   names=${names%, }
   if [ "$status" != 0 ]; then
      fail "./build.sh test failed ($status) with every stand-in passing: $(cat "$tmp/out")"
   elif [ ${#started[@]} -lt 3 ] || [[ " ${started[*]} " != *" sanitize "* ]] ||
      [[ " ${started[*]} " != *" dev "* ]] || [[ " ${started[*]} " != *" wayland "* ]]; then
      fail "the parts named as they start: ${started[*]}"
   elif [ "$last" != "$copy/build.sh: test: all ${#started[@]} parts passed ($names)" ]; then
      fail "the last line is not the whole run's: $last"
   else
      pass "the parts named in turn, and the last line: $last"
   fi
   status=0
   CTEST_FAILS="-L ^wayland$" "$copy/build.sh" test >"$tmp/out" 2>&1 || status=$?
   last=$(tail -n 1 "$tmp/out")
   if [ "$status" != 0 ] && [[ $last == *"test: test-wayland failed"* ]] && ! grep -q "parts passed" "$tmp/out"; then
      pass "a failing part: status $status, and the last line: $last"
   else
      fail "a failing part: status $status, the last line: $last"
   fi
}

# ./build.sh test runs each of preset dev's labels once: every label one of
# its parts runs alone (-L) is one its catch-all run (-LE) leaves out, and
# no other. A part left out of test (its label then runs nowhere) or a
# label missing from the catch-all's list (it runs twice) fails.
case_TestRunsEachLabelOnce() {
   local copy=$tmp/src status=0 alone=() left_out=() line
   build_sh_copy "$copy"
   : > "$ASKED"
   "$copy/build.sh" test >"$tmp/out" 2>&1 || status=$?
   [ "$status" = 0 ] || { cat "$tmp/out"; fail "./build.sh test failed ($status)"; return; }
   while read -r line; do
      case $line in
      "ctest --preset dev -L ^"*) line=${line#"ctest --preset dev -L ^"}; alone+=("${line%%\$*}") ;;
      "ctest --preset dev -LE ^("*) line=${line#"ctest --preset dev -LE ^("}; IFS='|' read -r -a left_out <<<"${line%%)*}" ;;
      esac
   done < "$ASKED"
   local sorted_alone sorted_left
   sorted_alone=$(printf '%s\n' "${alone[@]}" | sort)
   sorted_left=$(printf '%s\n' "${left_out[@]}" | sort)
   if [ ${#alone[@]} = 0 ] || [ "$sorted_alone" != "$sorted_left" ]; then
      fail "labels run alone: ${alone[*]}; left out of the catch-all run: ${left_out[*]}"
   else
      pass "each label once: ${alone[*]} alone, the rest in one run"
   fi
}

# A failed configure or build on a full disk says the disk is full (CMake's
# own words mislead); on a disk with room it does not. A stand-in df gives
# the free space.
case_FullDiskIsSaid() {
   local copy=$tmp/src
   build_sh_copy "$copy"
   standin df <<'EOF'
echo "Filesystem     1024-blocks     Used Available Capacity Mounted on"
echo "/dev/vda1         41152736 41152736 $DF_FREE_KB 100% /"
EOF
   # STEP THAT FAILS | free KB | said full (1) or not (0)
   local cases=("configure|0|1" "configure|120|1" "build|0|1" "configure|20000000|0" "build|20000000|0")
   local entry step free full status
   for entry in "${cases[@]}"; do
      IFS='|' read -r step free full <<<"$entry"
      status=0
      CMAKE_FAILS=$step DF_FREE_KB=$free "$copy/build.sh" package >"$tmp/out" 2>&1 || status=$?
      if [ "$status" = 0 ]; then
         fail "$step failing, $free KB free: status 0"
      elif [ "$full" = 1 ] && ! grep -q "the disk is full: $free KB free" "$tmp/out"; then
         fail "$step failing, $free KB free: no word of the full disk: $(cat "$tmp/out")"
      elif [ "$full" = 0 ] && grep -qi "disk is full" "$tmp/out"; then
         fail "$step failing, $free KB free: said the disk is full"
      else
         pass "$step failing, $free KB free: status $status$([ "$full" = 0 ] || echo ", $(grep 'disk is full' "$tmp/out")")"
      fi
   done
}

if ! declare -F "case_$CASE" >/dev/null; then
   echo "no case $CASE; the cases: ${CASES[*]}" >&2
   exit 2
fi
"case_$CASE"
exit "$failed"
