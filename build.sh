#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures, builds, and then
# runs the program, its tests or its benchmark.
#
#   ./build.sh run     build and run the program (needs an X display)
#   ./build.sh test    build and pass every test
#   ./build.sh bench [--depth 16|24] [--instructions]
#                      build and run the frame-cost benchmark
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config liballegro4-dev libgtest-dev
          xvfb xauth libx11-dev libxtst-dev libpng-dev valgrind)
JOBS=$(nproc 2>/dev/null || echo 2)

install_missing() {
   local missing=() p
   for p in "${PACKAGES[@]}"; do
      dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
   done
   [ ${#missing[@]} -eq 0 ] && return
   local sudo=()
   if [ "$(id -u)" != 0 ]; then
      command -v sudo >/dev/null || { echo "build.sh: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
      sudo=(sudo)
   fi
   echo "build.sh: installing ${missing[*]}"
   "${sudo[@]}" apt-get update
   DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
}

# build DIR [cmake options...]
build() {
   local dir=$1; shift
   cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
   cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
run)
   install_missing
   build build -DBUILD_TESTING=OFF
   exec ./build/car
   ;;
test)
   install_missing
   build build -DBUILD_TESTING=ON
   # The unit tests again with memory and undefined-behaviour checks.
   build build-sanitize -DCAR_SANITIZE=address,undefined,float-cast-overflow
   ctest --test-dir build-sanitize -L unit --no-tests=error --output-on-failure -j "$JOBS"
   # The sanitized program refusing hostile image files.
   ctest --test-dir build-sanitize -R HostileImage --no-tests=error --output-on-failure -j "$JOBS"
   # Unit, window (the real program under Xvfb) and valgrind tests.
   ctest --test-dir build --no-tests=error --output-on-failure
   ;;
bench)
   shift
   install_missing
   build build -DBUILD_TESTING=ON
   exec ./build/frame-bench "$@"
   ;;
*)
   echo "usage: ./build.sh run|test|bench [bench options]" >&2
   exit 2
   ;;
esac
