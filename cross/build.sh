#!/usr/bin/env bash
# Cross-builds the program for another Debian architecture with Debian's
# cross compiler and that architecture's Debian libraries, and checks it
# under qemu-user (docs/arm64.md).
#
#   cross/build.sh package ARCH   build-ARCH/car_VERSION_ARCH.deb
#   cross/build.sh test ARCH      the unit tests under qemu, the program's
#                                 window tests through qemu, and the
#                                 package's contents
#
# ARCH is arm64 or armhf. The architecture is added to dpkg once; its
# libraries are installed at the versions of the native ones already
# installed (multiarch needs them equal), so no native package changes.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg's, apt's and the linker's words are read here and by the tests: in
# the C locale, whatever the user's.
export LC_ALL=C

ROOT=$PWD
CORES=$(nproc 2>/dev/null || echo 2)
# Build and test jobs: CI gives each of its stages a number of its own.
JOBS=${CAR_JOBS:-$CORES}
WINDOW_JOBS=$((JOBS < 6 ? JOBS : 6))

log() { echo "cross/build.sh: $*" >&2; }

ARCH=${2:-}
# Debian architecture -> GNU triplet, CMake's processor name, qemu-user,
# compiler options. On armhf GCC notes, for each function taking certain
# structures by value, that GCC 7.1 changed how they are passed: it matters
# only when linking code from older compilers, which nothing here is.
case "$ARCH" in
arm64) TRIPLET=aarch64-linux-gnu PROCESSOR=aarch64 QEMU=qemu-aarch64-static CXX_FLAGS= ;;
armhf) TRIPLET=arm-linux-gnueabihf PROCESSOR=arm QEMU=qemu-arm-static CXX_FLAGS=-Wno-psabi ;;
*)
   echo "usage: cross/build.sh package|test arm64|armhf" >&2
   exit 2
   ;;
esac
NATIVE=$(dpkg --print-architecture)
if [ "$ARCH" = "$NATIVE" ]; then
   log "this machine is $ARCH: build natively (./build.sh package, ./build.sh test)"
   exit 2
fi

OUT=$ROOT/build-$ARCH
DEPS=$OUT/deps
TOOLCHAIN=$DEPS/toolchain.cmake
SYSROOT=$DEPS/sysroot
HOST=$OUT/host     # the native window tests, driving the cross-built program
# The program runs tens of times slower under qemu: the tests' bounds grow
# by this much (tests/CMakeLists.txt), and keys are held longer.
SLOWDOWN=10

# This machine's tools, and the target architecture's libraries.
HOST_PACKAGES=(cmake make pkg-config dpkg-dev file "g++-$TRIPLET" qemu-user-static)
# The native window tests and the package checks, as ./build.sh test has them.
HOST_TEST_PACKAGES=(g++ liballegro4-dev libgtest-dev libx11-dev libxxf86vm-dev libxtst-dev libpng-dev zlib1g-dev
                    xvfb xauth lintian desktop-file-utils appstream man-db)
TARGET_PACKAGES=(libstdc++6)
# GoogleTest too, for the tests: one set for both verbs, unpacked once.
DEV_PACKAGES=(liballegro4-dev libx11-dev libxext-dev libxxf86vm-dev zlib1g-dev libgtest-dev)

source "$ROOT/tools/install_missing.sh"

add_architecture() {
   local foreign
   foreign=$(dpkg --print-foreign-architectures)
   grep -qx "$ARCH" <<<"$foreign" && return
   log "adding the architecture $ARCH to dpkg"
   as_root dpkg --add-architecture "$ARCH"
   apt_get update
}

# Installs PACKAGE:ARCH for each name not installed yet. Multi-Arch: same
# packages must have the native one's version, which the archive may have
# moved past: every ARCH package apt would install is pinned to the native
# installed version until none differs, and the install is refused if it
# would still upgrade or remove a native package.
install_target() {
   local missing=() p
   missing_packages missing "${@/%/:$ARCH}"
   [ ${#missing[@]} -eq 0 ] && return
   missing=("${missing[@]%:"$ARCH"}")
   local -A pin=() wanted=()
   local plan name version native changed specs=()
   for p in "${missing[@]}"; do
      wanted[$p]=1
   done
   for _ in 1 2 3 4 5 6 7 8; do
      specs=()
      for p in $(printf '%s\n' "${missing[@]}" "${!pin[@]}" | sort -u); do
         if [ -n "${pin[$p]:-}" ]; then
            specs+=("$p:$ARCH=${pin[$p]}")
         else
            specs+=("$p:$ARCH")
         fi
      done
      plan=$(apt-get install -s -y "${specs[@]}" 2>&1) || { echo "$plan" >&2; exit 1; }
      changed=0
      while read -r name version; do
         native=$(dpkg-query -W -f='${Version}' "$name:$NATIVE" 2>/dev/null || true)
         if [ -n "$native" ] && [ "$native" != "$version" ]; then
            pin[$name]=$native
            changed=1
         fi
      done < <(sed -n "s/^Inst \([^ :]*\):$ARCH (\([^ ]*\) .*/\1 \2/p" <<<"$plan")
      [ "$changed" = 0 ] && break
   done
   if grep -E '^(Inst [^ ]+ \[|Remv )' <<<"$plan" >&2; then
      log "installing ${missing[*]} for $ARCH would change the native packages above; stopping"
      exit 1
   fi
   log "installing for $ARCH: ${specs[*]}"
   local start=$SECONDS
   DEBIAN_FRONTEND=noninteractive apt_get install -y "${specs[@]}"
   # The pinned dependencies were only named for their version.
   for p in "${!pin[@]}"; do
      [ -n "${wanted[$p]:-}" ] || as_root apt-mark auto "$p:$ARCH" >/dev/null
   done
   log "packages installed in $((SECONDS - start)) s"
}

# The development files of DEV_PACKAGES, unpacked into $SYSROOT: most
# cannot be installed for ARCH beside the native ones (liballegro4-dev is not
# Multi-Arch: same; the others pull libc6-dev and more at versions the
# native system may not have). Each is taken at the version of its runtime
# library (its first dependency), which is installed for ARCH; its
# pkg-config files are made relative to where they lie, and its links to
# shared libraries point at the installed ones.
prepare_sysroot() {
   local dev record runtime version all specs=() stamp=$SYSROOT.packages
   for dev in "$@"; do
      record=$(apt-cache show --no-all-versions "$dev:$ARCH")
      runtime=$(sed -n 's/^Depends: \([^ ,]*\).*/\1/p' <<<"$record")
      [ -n "$runtime" ] || { log "apt-cache names no dependency of $dev:$ARCH"; exit 1; }
      # An all-architecture package (googletest) is installed once, as the
      # native one.
      all=0
      package_for_all_architectures "$runtime" || all=$?
      case "$all" in
      0) version=$(dpkg-query -W -f='${Version}' "$runtime") ;;
      1)
         install_target "$runtime"
         version=$(dpkg-query -W -f='${Version}' "$runtime:$ARCH")
         ;;
      *) log "apt-cache cannot show $runtime"; exit 1 ;;
      esac
      specs+=("$dev:$ARCH=$version")
   done
   [ -d "$SYSROOT" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${specs[*]}" ] && return
   log "unpacking ${specs[*]} into $SYSROOT"
   rm -rf "$SYSROOT" "$DEPS/download"
   mkdir -p "$DEPS/download"
   # Into a folder of our own: apt's unprivileged user need not reach it.
   (cd "$DEPS/download" && apt-get -o APT::Sandbox::User="$(id -un)" download "${specs[@]}" >/dev/null)
   local deb lib
   for deb in "$DEPS"/download/*.deb; do
      dpkg -x "$deb" "$SYSROOT"
   done
   rm -rf "$DEPS/download"
   local libdir=$SYSROOT/usr/lib/$TRIPLET
   sed -i 's|^prefix=/usr$|prefix=${pcfiledir}/../../..|' "$libdir"/pkgconfig/*.pc
   for lib in "$libdir"/lib*.so; do
      [ -L "$lib" ] || continue
      ln -sf "/usr/lib/$TRIPLET/$(basename "$(readlink "$lib")")" "$lib"
      [ -e "$lib" ] || { log "$lib: no installed library behind it"; exit 1; }
   done
   echo "${specs[*]}" > "$stamp"
}

write_toolchain() {
   mkdir -p "$DEPS"
   sed -e "s|@DEB_ARCH@|$ARCH|g" -e "s|@TRIPLET@|$TRIPLET|g" -e "s|@PROCESSOR@|$PROCESSOR|g" \
      -e "s|@QEMU@|$QEMU|g" -e "s|@CXX_FLAGS@|$CXX_FLAGS|g" -e "s|@SYSROOT@|$SYSROOT|g" \
      "$ROOT/cross/toolchain.cmake.in" > "$TOOLCHAIN.new"
   # Unchanged, it is left alone: CMake would configure again.
   if cmp -s "$TOOLCHAIN.new" "$TOOLCHAIN"; then
      rm "$TOOLCHAIN.new"
   else
      mv "$TOOLCHAIN.new" "$TOOLCHAIN"
   fi
}

# prepare [HOST_PACKAGE...]
prepare() {
   install_missing "${HOST_PACKAGES[@]}" "$@"
   add_architecture
   install_target "${TARGET_PACKAGES[@]}"
   prepare_sysroot "${DEV_PACKAGES[@]}"
   write_toolchain
}

# The program alone, as the default preset builds it, and its package.
# The program, as the default preset builds it, and its package; the test
# verb builds the unit tests in the same build (CMake options in "$@").
build_package() {
   local start=$SECONDS
   cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
   cmake --build "$OUT" -j "$JOBS"
   rm -f "$OUT"/car_*.deb
   (cd "$OUT" && cpack -G DEB >/dev/null)
   local deb=("$OUT"/car_*_"$ARCH".deb) made
   if [ ! -f "${deb[0]}" ]; then
      made=$(cd "$OUT" && ls car_*.deb)
      log "cpack made $made, not a package for $ARCH"
      exit 1
   fi
   log "built ${deb[0]} in $((SECONDS - start)) s"
}

# Window tests that do not apply under qemu-user: qemu starts threads of its
# own (a limit on threads is met elsewhere), and prints a line of its own
# for a signal that dumps core. It also queues a signal for the thread it
# lands on and answers sigpending from the host's own set, so the thread
# that finds the X server gone cannot see a stop signal sent just before:
# the logout test (the server ended 0 to 40 ms after SIGTERM) tests that.
# Tests not built here are placeholders.
NOT_UNDER_EMULATION='_NOT_BUILT|ThreadLimit|StopSignal\..*/(Quit|Segv)|StopSignalThenTheXServerGoing'
# The package checks; the launcher's tests run the program through it,
# which only a machine that runs the architecture can do.
NOT_WITHOUT_THE_MACHINE='_NOT_BUILT|Installed\.(Launcher|Sigterm)'

# On a small machine (CI may have 2 cores, and other work) qemu's slowness
# costs most: there the unit tests leave out the long runs (two million
# frames each, which the native tests drive), and the window tests are
# those that show the program itself working: the view and the car driving
# up, Right turning it, Esc, a stop signal, and two refused starts. The
# exact motion rows and the image tests run everywhere.
SMALL_MACHINE_JOBS=4
SMALL_UNIT_SKIP='CarLongRun'
SMALL_WINDOW_SET='CarWindow\.(StartsAtTheBottomMiddle|EscEnds)|Steering\..*/Right( |$)|StopSignal\..*/Term24|Failure\..*/SpriteMissing|HostileImage\..*/Rle8Overrun'

# The unit tests, cross-built with the package and run under qemu; then,
# built for this machine, the window tests driving the packaged build's
# program through qemu, and the checks of its package.
run_tests() {
   local start=$SECONDS unit=() window=()
   if [ "$CORES" -lt "$SMALL_MACHINE_JOBS" ]; then
      log "$CORES cores: the lean set of tests under qemu (cross/build.sh says which)"
      unit=(-E "$SMALL_UNIT_SKIP")
      window=(-R "$SMALL_WINDOW_SET")
   fi
   ctest --test-dir "$OUT" -L '^unit$' "${unit[@]}" --no-tests=error --output-on-failure -j "$JOBS"
   log "unit tests under qemu: $((SECONDS - start)) s"

   # Unoptimised: these programs only drive the cross-built one and judge
   # what the screen shows, and build in about 60 % of the time (18 s
   # against 30 s with 4 jobs; 403 s on 2 busy cores before).
   start=$SECONDS
   cmake -S . -B "$HOST" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DCAR_TESTED_BUILD="$OUT" \
      -DCAR_RUNNER="$QEMU -L /" -DCAR_SLOWDOWN="$SLOWDOWN" >/dev/null
   cmake --build "$HOST" -j "$JOBS" --target window_tests stop_tests install_tests >/dev/null
   log "the window tests built for this machine: $((SECONDS - start)) s"
   start=$SECONDS
   ctest --test-dir "$HOST" -L '^window$' -E "$NOT_UNDER_EMULATION" "${window[@]}" --no-tests=error \
      --output-on-failure -j "$WINDOW_JOBS"
   log "the program's window tests through qemu: $((SECONDS - start)) s"
   start=$SECONDS
   ctest --test-dir "$HOST" -L '^install$' -E "$NOT_WITHOUT_THE_MACHINE" --no-tests=error --output-on-failure
   ctest --test-dir "$HOST" -R '^Hardening\.' --no-tests=error --output-on-failure
   log "the package's checks: $((SECONDS - start)) s"
}

case "${1:-}" in
package)
   start=$SECONDS
   prepare
   build_package
   log "./build.sh $ARCH: $((SECONDS - start)) s"
   ;;
test)
   start=$SECONDS
   prepare "${HOST_TEST_PACKAGES[@]}"
   build_package -DBUILD_TESTING=ON -DCAR_SLOWDOWN="$SLOWDOWN"
   run_tests
   log "./build.sh test-$ARCH: $((SECONDS - start)) s"
   ;;
*)
   echo "usage: cross/build.sh package|test arm64|armhf" >&2
   exit 2
   ;;
esac
