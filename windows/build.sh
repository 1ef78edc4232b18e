#!/usr/bin/env bash
# Builds the Windows program on Debian and checks it under Wine.
#
#   windows/build.sh build   build-windows/car.exe and build-windows/car-windows.zip
#   windows/build.sh test    the above, then the unit tests and the program's
#                            checks under Wine on private Xvfb servers
#   windows/build.sh deps    Allegro and GoogleTest for Windows alone, into
#                            build-windows/deps (CI makes them once, for the
#                            Windows checks and the reproducibility check)
#   windows/build.sh zip DIR the zip alone, as DIR/car-windows.zip, from the
#                            car.exe built already
#
# Installs the Debian packages it needs (as root or through sudo). Allegro 4.4
# for Windows is built from the upstream tarball held by Debian's source
# package allegro4.4, fetched once by tools/allegro_source.sh (a private apt
# source list; checked against its SHA-256; cached in build-windows/deps/,
# shared with the fuzz build), patched with windows/*.patch.
set -euo pipefail
cd "$(dirname "$0")/.."
# The linker's map (which windows/notices.sh reads), dpkg's and wrestool's
# words: in the C locale, whatever the user's (GNU ld translates its map).
export LC_ALL=C

ROOT=$PWD
OUT=$ROOT/build-windows
DEPS=$OUT/deps
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/windows/mingw-w64-x86_64.cmake
# Build jobs: CI gives each of its stages a number of its own.
JOBS=${CAR_JOBS:-$(nproc 2>/dev/null || echo 2)}
MINGW_STRIP=x86_64-w64-mingw32-strip

ALLEGRO_PATCHES=("$ROOT"/windows/allegro-*.patch)

# What the cross build needs, and what the checks need on top of it (the
# host side of the checks is built like the Linux tests).
# The sprite tool, built for this machine, draws the program's icon.
BUILD_PACKAGES=(cmake make pkg-config patch zip ca-certificates
                g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libgtest-dev
                g++ liballegro4-dev libx11-dev libxxf86vm-dev zlib1g-dev)
# wrestool (icoutils) lists the exe's resources.
TEST_PACKAGES=(wine wine64 xvfb xauth unzip libxtst-dev libpng-dev icoutils)

log() { echo "windows/build.sh: $*" >&2; }

source "$ROOT/tools/install_missing.sh"
# fetch_allegro_source, into $DEPS (ALLEGRO_CACHE), shared with the fuzz build.
source "$ROOT/tools/allegro_source.sh"
# SOURCE_DATE_EPOCH, which dates car.exe's PE header (binutils reads it) and
# the zip's entries; the source tarball.
source "$ROOT/tools/source_date_epoch.sh"
source "$ROOT/tools/source_tarball.sh"
set_source_date_epoch "$ROOT"
# The zip, made afresh with the same bytes from the same files.
source "$ROOT/windows/reproducible_zip.sh"
# build_icon_tool: make_sprite for this machine, without the user's flags.
source "$ROOT/windows/host_tools.sh"

# Unpacks and patches the source once; a changed patch unpacks it anew.
prepare_allegro_source() {
   local src=$DEPS/allegro-src stamp=$DEPS/allegro-src.stamp
   local want
   want=$(cat "$ALLEGRO_SOURCE" "${ALLEGRO_PATCHES[@]}" | sha256sum | cut -d' ' -f1)
   [ -d "$src" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return
   rm -rf "$src" "$DEPS/allegro-build" "$PREFIX/lib/liballeg.a"
   mkdir -p "$src"
   tar -xzf "$ALLEGRO_SOURCE" -C "$src" --strip-components=1
   local p
   for p in "${ALLEGRO_PATCHES[@]}"; do
      patch -d "$src" -p1 --forward --quiet < "$p"
   done
   echo "$want" > "$stamp"
}

build_allegro() {
   local start=$SECONDS
   cmake -S "$DEPS/allegro-src" -B "$DEPS/allegro-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSHARED=OFF \
      -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
      -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
      -Wno-dev >/dev/null
   if ! cmake --build "$DEPS/allegro-build" -j "$JOBS" >"$DEPS/allegro-build.log" 2>&1; then
      tail -n 40 "$DEPS/allegro-build.log" >&2
      log "Allegro did not build (the end of $DEPS/allegro-build.log above)"
      exit 1
   fi
   cmake --install "$DEPS/allegro-build" >/dev/null
   log "Allegro built in $((SECONDS - start)) s"
}

# GoogleTest from Debian's source copy (libgtest-dev), for the unit tests.
build_gtest() {
   [ -f "$PREFIX/lib/libgtest.a" ] && return
   cmake -S /usr/src/googletest -B "$DEPS/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_GMOCK=OFF \
      -Dgtest_disable_pthreads=OFF >/dev/null
   cmake --build "$DEPS/gtest-build" -j "$JOBS" >/dev/null
   cmake --install "$DEPS/gtest-build" >/dev/null
}

# car's complete source as it is built, into $1: the tarball that
# `./build.sh dist` makes. In a git checkout, its tracked files with any
# changes not yet committed (git stash create makes a commit of them,
# dated by SOURCE_DATE_EPOCH, and touches nothing); else the folder less
# its build folders.
source_archive() {
   local tree
   if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      tree=$(GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH" GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH" \
         git -C "$ROOT" -c user.name=car -c user.email=car@car.invalid stash create)
      commit_tarball "$ROOT" "${tree:-HEAD}" "$1"
   else
      folder_tarball "$ROOT" "$1"
   fi
}

# A text file with Windows line ends (CR LF), which every Notepad shows.
windows_text() {
   sed 's/$/\r/' "$1" > "$2"
}

# What a Windows user unpacks, as $1/car-windows.zip: the program built in
# $OUT, without its debugging information, beside the folder m/ with the
# car image; a README for Windows users; our licence and the notices of
# what is linked into it; and car's source, with which a user can link it
# again with a changed libquadmath (the notices say how). Every step's
# failure stops the build (none sits in an && list, where set -e would
# not apply), and no zip is left behind.
make_zip() {
   local dest=$1 stage
   stage=$dest/zip
   rm -f "$dest/car-windows.zip"
   rm -rf "$stage"
   mkdir -p "$stage/car/m"
   "$MINGW_STRIP" -o "$stage/car/car.exe" "$OUT/car.exe"
   cp "$ROOT/m/autko.bmp" "$stage/car/m/"
   windows_text "$ROOT/windows/README.txt" "$stage/car/README.txt"
   windows_text "$ROOT/LICENSE" "$stage/car/LICENSE.txt"
   "$ROOT/windows/notices.sh" "$stage/notices.txt" "$DEPS/allegro-src" "$OUT/car.map"
   windows_text "$stage/notices.txt" "$stage/car/THIRD-PARTY-NOTICES.txt"
   rm "$stage/notices.txt"
   source_archive "$stage/car/car-source.tar.gz"
   reproducible_zip "$stage" car "$dest/car-windows.zip"
   rm -rf "$stage"
}

build_program() {
   build_icon_tool
   cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCAR_WINDOWS_PREFIX="$PREFIX" \
      -DCAR_ICON_TOOL="$OUT/host-tools/make_sprite" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$1" >/dev/null
   cmake --build "$OUT" -j "$JOBS"
   make_zip "$OUT"
   log "built $OUT/car.exe ($(stat -c %s "$OUT/car.exe") bytes with debugging information)" \
       "and $OUT/car-windows.zip ($(stat -c %s "$OUT/car-windows.zip") bytes)"
}

# Allegro and GoogleTest for Windows, each built once.
build_deps() {
   install_missing "${BUILD_PACKAGES[@]}"
   mkdir -p "$DEPS"
   fetch_allegro_source
   prepare_allegro_source
   # Not in a || list: set -e would not apply inside the function.
   if [ ! -f "$PREFIX/lib/liballeg.a" ]; then
      build_allegro
   fi
   build_gtest
}

case "${1:-}" in
build)
   build_deps
   build_program OFF
   ;;
test)
   install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
   build_deps
   build_program ON
   exec "$ROOT/windows/wine-checks.sh" "$OUT"
   ;;
deps)
   build_deps
   ;;
zip)
   [ -n "${2:-}" ] || { echo "usage: windows/build.sh zip DIR" >&2; exit 2; }
   [ -f "$OUT/car.exe" ] || { log "no $OUT/car.exe: build it first (./build.sh windows)"; exit 1; }
   mkdir -p "$2"
   make_zip "$(cd "$2" && pwd)"
   ;;
*)
   echo "usage: windows/build.sh build|test|deps|zip DIR" >&2
   exit 2
   ;;
esac
