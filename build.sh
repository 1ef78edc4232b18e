#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures and builds with the
# presets in CMakePresets.json, and then runs the program, its tests or its
# benchmark. ./build.sh --help prints the verbs, from this table.
#
# usage: ./build.sh VERB [ARGUMENTS]
#   run                        build (preset default) and run the program (needs an X display)
#   test                       every test, in parts: test-sanitize, test-dev, test-wayland, test-xorg
#   test-dev                   build (preset dev): unit, window, valgrind and install tests
#   test-sanitize              build (preset sanitize): unit tests, fuzz corpus, hostile images
#   test-wayland               build (preset dev): the window tests under weston's Xwayland
#   test-xorg                  build (preset dev): the full-screen tests on X.Org's server (dummy driver)
#   bench [OPTIONS]            build (preset dev) and run the frame-cost benchmark (docs/benchmark.md)
#   bench --image [--keep DIR] the same for what reading the car image costs at start-up
#   bench --start [OPTIONS]    the same for the start-up and Esc -> exit against the bare library's
#   package                    build (preset default) the Debian package build-release/car_*.deb
#   windows                    cross-build build-windows/car.exe and its zip
#   test-windows               the same, then check it under Wine
#   windows-deps               cross-build Allegro and GoogleTest for Windows (build-windows/deps)
#   arm64, armhf               cross-build build-ARCH/car_VERSION_ARCH.deb
#   test-arm64, test-armhf     the same, then its tests under qemu
#   fuzz [SECONDS]             build (preset fuzz, clang) the image path's fuzz target; fuzz 60 s
#   coverage                   the tests with coverage (preset coverage); fails on src/ lines not run
#   dist                       the source tarball build-dist/car-VERSION.tar.gz of the committed tree
#   check-reproducible         build the package, the zip and the tarball twice; compare the bytes
#   check-scripts              shellcheck on every shell script, and the package checks' answers
#
# CAR_JOBS=N builds with N jobs (CI gives each of its stages its own
# number); otherwise with one per core.
set -euo pipefail
cd "$(dirname "$0")"
SELF=./$(basename "$0")

# The usage and the verbs: the header's table, from "# usage:" to the end of
# the header.
print_help() {
   sed -n '/^# usage:/,/^[^#]/{ /^#/s/^# \{0,1\}//p }' "$SELF"
}
case "${1:-}" in
-h | --help)
   print_help
   exit 0
   ;;
"")
   echo "$0: no verb given" >&2
   print_help >&2
   exit 2
   ;;
esac
# The tools' words (the linker, dpkg, lintian, man) are read by the build
# and the tests: in the C locale, whatever the user's.
export LC_ALL=C

# What the program alone needs, and what the tests and the benchmark add.
PROGRAM_PACKAGES=(cmake g++ make pkg-config liballegro4-dev libx11-dev libxxf86vm-dev zlib1g-dev)
# dpkg-shlibdeps (dpkg-dev) and file find the Debian package's Depends.
PACKAGE_TOOLS=(dpkg-dev file)
# The install test checks the package with lintian, the desktop entry with
# desktop-file-validate, the metainfo with appstreamcli and the manual page
# with man --warnings.
PACKAGE_CHECKS=(lintian desktop-file-utils appstream man-db)
# weston and xwayland: a Wayland compositor's X11 server for the tests of the
# label wayland; X.Org's server, its dummy video driver and xrandr (which
# sets a user's mode and puts one back) for those of the label xorg; git for
# the build scripts' tests, which make repositories of their own.
TEST_PACKAGES=(libgtest-dev xvfb xauth libx11-dev libxtst-dev libpng-dev valgrind weston xwayland
               xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils git
               "${PACKAGE_TOOLS[@]}" "${PACKAGE_CHECKS[@]}")
# The Allegro source is fetched from Debian's mirror, which may be https.
SOURCE_PACKAGES=(ca-certificates)
# libFuzzer and the sanitizers' runtimes come with clang's runtime package.
FUZZ_PACKAGES=(clang libclang-rt-14-dev "${SOURCE_PACKAGES[@]}")
# gcovr reports the counts of ./build.sh coverage.
COVERAGE_PACKAGES=(gcovr)
# Every script is checked by shellcheck.
SCRIPT_PACKAGES=(shellcheck)
JOBS=${CAR_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Window tests at once: each has its own Xvfb and a busy program.
WINDOW_JOBS=$((JOBS < 6 ? JOBS : 6))

source tools/install_missing.sh
# The upstream Allegro source: the fuzz target and its replay compile the
# library's BMP reader from it with sanitizers.
source tools/allegro_source.sh
# SOURCE_DATE_EPOCH from the source unless set (every date a build writes),
# and the source tarball.
source tools/source_date_epoch.sh
source tools/source_tarball.sh
set_source_date_epoch "$PWD"

# The CMake that the presets need, as CMakePresets.json names it ("3.21").
presets_cmake() {
   sed -n 's/.*"cmakeMinimumRequired": *{ *"major": *\([0-9]*\), *"minor": *\([0-9]*\).*/\1.\2/p' \
      CMakePresets.json
}

# Stops with a plain reason when the installed CMake knows no presets.
check_cmake() {
   local need have version
   need=$(presets_cmake)
   version=$(cmake --version)
   have=$(sed -n '1s/^cmake version \([0-9]*\.[0-9]*\).*/\1/p' <<<"$version")
   # sort -C: true when the two are in order, need first.
   if [ -z "$have" ] || ! printf '%s\n%s\n' "$need" "$have" | sort -V -C; then
      echo "$0: CMake ${have:-of unknown version} is older than $need, which the presets" \
         "in CMakePresets.json need; build without them instead (docs/building.md):" \
         "cmake -B build && cmake --build build" >&2
      exit 1
   fi
}

# Below this much free space where the builds are, a failed step is said to
# be the full disk's: CMake's own words then mislead ("The test project
# needs language C", a compiler that cannot write its output).
LOW_DISK_KB=$((64 * 1024))

# say_if_disk_full STEP: after a failed step, says so when the filesystem of
# the build folders (the source folder's, where the presets put them) is
# full or nearly.
say_if_disk_full() {
   local df_out free
   df_out=$(LC_ALL=C df -Pk .) || return 0
   free=$(awk 'NR == 2 { print $4 }' <<<"$df_out")
   [[ $free =~ ^[0-9]+$ ]] || return 0
   if [ "$free" -lt "$LOW_DISK_KB" ]; then
      echo "$0: $1 failed, and the disk is full: $free KB free on the filesystem of $PWD" \
         "(df -Pk .); free some space and run it again" >&2
   fi
}

# build PRESET: configure and build one of the presets.
build() {
   check_cmake
   if ! cmake --preset "$1" >/dev/null; then
      say_if_disk_full "configuring (preset $1)"
      exit 1
   fi
   if ! cmake --build --preset "$1" -j "$JOBS"; then
      say_if_disk_full "building (preset $1)"
      exit 1
   fi
}

# The source tarball of the committed tree, refusing uncommitted work: a
# release must be what its commit holds.
make_dist() {
   git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
      { echo "$0: dist packs a commit: this folder is not a git checkout" >&2; exit 1; }
   local dirty
   dirty=$(git status --porcelain)
   if [ -n "$dirty" ]; then
      echo "$0: dist packs only committed work, and these files have changes not committed" \
         "(commit or stash them first):" >&2
      echo "$dirty" >&2
      exit 1
   fi
   local version out
   version=$(project_version "$PWD")
   out=build-dist/car-$version.tar.gz
   mkdir -p build-dist
   commit_tarball "$PWD" HEAD "$out"
   echo "$0: made $out ($(stat -c %s "$out") bytes) from $(git log -1 --format='%h, %cI')" >&2
}

# Every shell script of the project (build folders left out), checked at
# warning level by shellcheck, following what each sources; then the
# package checks' answers, a thousand times each, and CI's own tests.
check_scripts() {
   local scripts=() found
   found=$(find . -path './build*' -prune -o -path ./.git -prune -o -name '*.sh' -print | LC_ALL=C sort)
   mapfile -t scripts <<<"$found"
   # and those without the .sh: this script, CI's, and the installed launcher
   scripts+=(./build.sh ./.ci/run ./.ci/stage ./.ci/stop-run ./install/car.in)
   echo "$0: shellcheck -S warning -x on ${#scripts[@]} scripts" >&2
   shellcheck -S warning -x "${scripts[@]}"
   echo "$0: shellcheck found nothing" >&2
   tests/package_checks_test.sh "$PWD"
   # CI's scheduler on stand-in stages, and every label run by some stage.
   tests/ci_run_test.sh "$PWD"
   tests/ci_labels_test.sh "$PWD"
}

# ./build.sh test is these parts; CI runs them side by side.
# The unit tests with memory and undefined-behaviour checks, the fuzz
# corpus replayed, and the sanitized program refusing hostile image files.
test_sanitize() {
   fetch_allegro_source
   build sanitize
   ctest --preset sanitize -j "$JOBS"
   ctest --preset sanitize-images -j "$JOBS"
}

# Unit tests, then the real program under Xvfb (window), then the rest
# (valgrind, install) one at a time.
test_dev() {
   build dev
   ctest --preset dev -L '^unit$' -j "$JOBS"
   ctest --preset dev -L '^window$' -j "$WINDOW_JOBS"
   ctest --preset dev -LE '^(unit|window|wayland|xorg)$'
}

# The window tests of the label wayland, under weston's Xwayland: each test
# has its own weston and Xwayland, as each has its own Xvfb.
test_wayland() {
   build dev
   ctest --preset dev -L '^wayland$' -j "$WINDOW_JOBS"
}

# The full-screen tests of the label xorg, each on an Xorg of its own with
# the dummy video driver.
test_xorg() {
   build dev
   ctest --preset dev -L '^xorg$' -j "$WINDOW_JOBS"
}

# test_parts PART...: ./build.sh test's parts in turn (test_PART), each named
# as it starts, then one line for the whole run; a failed part is named as
# the run ends (the trap's words are globals: a function's locals are gone
# by the time set -e's exit runs it).
test_parts() {
   local list
   TEST_PART=''
   TEST_PASSED=()
   trap 'echo "$0: test: test-$TEST_PART failed (passed before it: ${TEST_PASSED[*]:-none})" >&2' EXIT
   for TEST_PART; do
      echo "$0: test: part $((${#TEST_PASSED[@]} + 1)) of $#, test-$TEST_PART" >&2
      "test_$TEST_PART"
      TEST_PASSED+=("$TEST_PART")
   done
   trap - EXIT
   list=$(printf '%s, ' "${TEST_PASSED[@]}")
   echo "$0: test: all $# parts passed (${list%, })" >&2
}

case "$1" in
run)
   install_missing "${PROGRAM_PACKAGES[@]}"
   build default
   exec ./build-release/car
   ;;
test)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SOURCE_PACKAGES[@]}"
   test_parts sanitize dev wayland xorg
   ;;
test-dev)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
   test_dev
   ;;
test-sanitize)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SOURCE_PACKAGES[@]}"
   test_sanitize
   ;;
test-wayland)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
   test_wayland
   ;;
test-xorg)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
   test_xorg
   ;;
bench)
   shift
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
   build dev
   if [ "${1:-}" = --image ]; then
      shift
      exec ./build/load-bench "$@"
   fi
   if [ "${1:-}" = --start ]; then
      shift
      exec ./build/start-bench "$@"
   fi
   exec ./build/frame-bench "$@"
   ;;
package)
   install_missing "${PROGRAM_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
   build default
   cmake --build --preset default --target package
   ;;
fuzz)
   install_missing "${PROGRAM_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
   fetch_allegro_source
   start=$SECONDS
   build fuzz
   echo "$0: fuzz target built in $((SECONDS - start)) s" >&2
   exec fuzz/run.sh build-fuzz/bmp_fuzz build-fuzz "${2:-60}"
   ;;
coverage)
   install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${COVERAGE_PACKAGES[@]}"
   build coverage
   # This run's counts go to a folder of their own (listing the tests at
   # build time ran them too), which every user can reach: as root, the
   # thread-limit tests run the program as another user, and the build
   # folder's parents may be closed to it. Empty count files there, open to
   # all, are what gcov fills in; they come back beside their notes after.
   counts=$(mktemp -d)
   chmod 0755 "$counts"
   export GCOV_PREFIX=$counts
   GCOV_PREFIX_STRIP=$(tr -cd / <<<"$PWD/build-coverage" | wc -c)
   export GCOV_PREFIX_STRIP
   notes=$(cd build-coverage && find . -name '*.gcno')
   while read -r f; do
      mkdir -p "$counts/$(dirname "$f")"
      chmod 0755 "$counts/$(dirname "$f")"
      : > "$counts/${f%.gcno}.gcda"
      chmod a+rw "$counts/${f%.gcno}.gcda"
   done <<<"$notes"
   find build-coverage -name '*.gcda' -delete
   ctest --preset coverage -L '^unit$' -j "$JOBS"
   ctest --preset coverage -L '^window$' -j "$WINDOW_JOBS"
   # On X.Org's server: the mode watcher puts a switched mode back.
   ctest --preset coverage -L '^xorg$' -j "$WINDOW_JOBS"
   # Of the install tests, those that run the installed program.
   ctest --preset coverage -L '^install$' -R '^Installed\.(Launcher|Sigterm)'
   unset GCOV_PREFIX GCOV_PREFIX_STRIP
   # Count files that no test wrote stay behind: gcov reads an empty one as
   # broken.
   find "$counts" -name '*.gcda' -empty -delete
   cp -r "$counts/." build-coverage/
   rm -rf "$counts"
   # src/ alone; the branches that only the compiler adds (a library call's
   # exception edge, an edge it knows is never taken) are left out.
   report=build-coverage/coverage
   rm -rf "$report" && mkdir -p "$report"
   gcovr --root . --filter "$PWD/src/" --exclude-throw-branches --exclude-unreachable-branches \
      -j "$JOBS" --json "$report/counts.json" build-coverage
   gcovr -a "$report/counts.json" --txt
   gcovr -a "$report/counts.json" --txt --branches
   gcovr -a "$report/counts.json" --html-details "$report/index.html"
   echo "$0: the report is $report/index.html" >&2
   # Every line and branch of src/ is run by some test, or marked with why
   # no test can run it (docs/testing.md).
   # (gcovr deletes an output file it is given before writing it: a file of
   # the report's own, never /dev/null.)
   if ! gcovr -a "$report/counts.json" --fail-under-line 100 --fail-under-branch 100 \
      --json-summary "$report/summary.json"; then
      echo "$0: src/ has lines or branches that no test runs (Missing, above)" >&2
      exit 1
   fi
   ;;
windows)
   exec windows/build.sh build
   ;;
windows-deps)
   exec windows/build.sh deps
   ;;
test-windows)
   exec windows/build.sh test
   ;;
arm64 | armhf)
   exec cross/build.sh package "$1"
   ;;
test-arm64 | test-armhf)
   exec cross/build.sh test "${1#test-}"
   ;;
dist)
   make_dist
   ;;
check-reproducible)
   exec tools/check_reproducible.sh
   ;;
check-scripts)
   install_missing "${SCRIPT_PACKAGES[@]}"
   check_scripts
   ;;
*)
   echo "$0: unknown verb: $1 ($0 --help lists the verbs)" >&2
   exit 2
   ;;
esac
