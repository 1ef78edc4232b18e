# shellcheck shell=bash
# Sourced by windows/build.sh and windows/wine-checks.sh: the programs of
# the Windows build that are built for this machine (the sprite tool that
# draws car.exe's icon, the checks' window tests) are configured without
# the user's compiler and linker flags, which are for car.exe (LDFLAGS may
# name a folder of Windows libraries, windows/notices.sh).
#
#   host_cmake ARGUMENT...   cmake without the flags below in its environment
#   build_icon_tool          make_sprite for this machine, in $OUT/host-tools

HOST_UNSET_FLAGS=(CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)

host_cmake() {
   env "${HOST_UNSET_FLAGS[@]/#/--unset=}" cmake "$@"
}

build_icon_tool() {
   host_cmake -S . -B "$OUT/host-tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
   cmake --build "$OUT/host-tools" -j "$JOBS" --target make_sprite >/dev/null
}
