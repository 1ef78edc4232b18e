#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt for the Windows zip: what car.exe has linked
# in, under which licences, and those licences' texts, taken at build time
# from the files Debian installs with the cross compiler and from the
# Allegro source the library was built from. The linker's map of car.exe
# says which archives' members it holds: each must have a licence in
# windows/licences.txt and come from where that table says, the cross
# toolchain or this build (windows/notices_check.sh), or no notices are
# written.
#
#   windows/notices.sh OUTPUT ALLEGRO_SOURCE_FOLDER LINKER_MAP
set -euo pipefail
# The linker's map and the tools' output are read in English.
export LC_ALL=C

OUTPUT=$1
ALLEGRO_SRC=$2
MAP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
LICENCE_TABLE=$HERE/licences.txt
# licence_table: the table's archives and licences, for the notices.
source "$HERE/licence_table.sh"

GCC_PACKAGE=gcc-mingw-w64-x86-64-posix     # libgcc, libstdc++, libquadmath
MINGW_PACKAGE=mingw-w64-x86-64-dev         # the C runtime and winpthreads
GCC_COPYRIGHT=/usr/share/doc/gcc-mingw-w64-base/copyright
MINGW_COPYRIGHT=/usr/share/doc/$MINGW_PACKAGE/copyright
ALLEGRO_LICENSE=$ALLEGRO_SRC/docs/txt/license.txt
LGPL_2=/usr/share/common-licenses/LGPL-2
LGPL_2_1=/usr/share/common-licenses/LGPL-2.1
# libquadmath's files under the Lesser GPL 2.1 or later (GCC's copyright
# file); the rest of it is under the Library GPL 2 or later.
QUADMATH_LGPL_2_1_MEMBERS=(cosq_kernel.o expq.o sincos_table.o sincosq.o sincosq_kernel.o
                           sinq_kernel.o truncq.o)
GPL_3=/usr/share/common-licenses/GPL-3

# The Debian source package and version a binary package was built from.
source_of() {
   dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

# A titled section holding a whole file: section TITLE ORIGIN FILE.
section() {
   printf '\n\n======================================================================\n'
   printf '%s\n(%s)\n' "$1" "$2"
   printf '======================================================================\n\n'
   cat "$3"
}

for f in "$GCC_COPYRIGHT" "$MINGW_COPYRIGHT" "$ALLEGRO_LICENSE" "$LGPL_2" "$LGPL_2_1" "$GPL_3"; do
   [ -f "$f" ] || { echo "windows/notices.sh: $f is missing" >&2; exit 1; }
done
gcc_source=$(source_of "$GCC_PACKAGE")
# The GCC source the cross compiler was built from, e.g. "gcc-12 (= 12.2.0-14)".
gcc_built_using=$(dpkg-query -W -f='${Built-Using}' "$GCC_PACKAGE")
gcc_upstream=${gcc_built_using%% *}
gcc_upstream_version=${gcc_built_using##*= }
gcc_upstream_version=${gcc_upstream_version%)}
mingw_source=$(source_of "$MINGW_PACKAGE")
version=$(sed -n 's/^project(car VERSION \([0-9][0-9.]*\).*/\1/p' "$HERE/../CMakeLists.txt")

# Every archive car.exe took members from has a licence in the table, and
# is the file of that name the table means.
"$HERE/notices_check.sh" "$MAP" "$LICENCE_TABLE" >/dev/null
# libquadmath's members in car.exe that are under the Lesser GPL 2.1.
quadmath_members=$(sed -n 's/^[^ \t]*libquadmath\.a(\([^)]*\)).*/\1/p' "$MAP" | sort -u)
quadmath_2_1=$(grep -xF -f <(printf '%s\n' "${QUADMATH_LGPL_2_1_MEMBERS[@]}") <<<"$quadmath_members" |
   paste -sd ' ' || true)
quadmath_2=$(grep -vxF -f <(printf '%s\n' "${QUADMATH_LGPL_2_1_MEMBERS[@]}") <<<"$quadmath_members" |
   paste -sd ' ' || true)

{
   cat <<EOF
Third-party software in car.exe
===============================

car itself is under the MIT licence (LICENSE.txt). car.exe is linked
statically with the following, built by Debian's mingw-w64 cross compiler
(source packages: $gcc_source; $mingw_source):

- Allegro 4.4 (the game library), under the giftware licence below.
- The mingw-w64 C runtime and winpthreads, under the licences and notices
  in Debian's copyright file for $MINGW_PACKAGE below.
- libgcc and libstdc++ (GCC's runtime), under the GNU General Public
  License version 3 with the GCC Runtime Library Exception 3.1; both are in
  Debian's copyright file for GCC below.
- libquadmath (GCC's quad-precision maths library, used for sin and cos),
  under the GNU Library General Public License version 2 or later, and,
  for some of its files, the GNU Lesser General Public License version 2.1
  or later (both texts below). Of its members in car.exe, these are under
  the Lesser GPL 2.1 or later:
    ${quadmath_2_1:-none}
  and these under the Library GPL 2 or later:
    ${quadmath_2:-none}

Every static library car.exe holds members of, and its licence:

$(licence_table "$LICENCE_TABLE")

The objects crt2.o, crtbegin.o and crtend.o are the mingw-w64 runtime's
and GCC's, under the same licences as those libraries.

libquadmath and the GNU Library General Public License
------------------------------------------------------

Because libquadmath is linked into car.exe, you may change libquadmath and
link car.exe again with your changed copy. What you need for that:

- car's complete source, under the MIT licence: car-source.tar.gz in this
  zip, the source this zip was built from, with the scripts that build it.
- libquadmath's source: it is part of GCC, in Debian's source package
  $gcc_upstream $gcc_upstream_version (\`apt-get source $gcc_upstream=$gcc_upstream_version\`
  on Debian 12, or https://sources.debian.org/src/$gcc_upstream/), built for
  Windows by Debian's source package $gcc_source, fetched the same way.

To link car.exe with your libquadmath, on Debian 12 (amd64):

1. Build your libquadmath for Windows (x86_64-w64-mingw32) as the static
   library libquadmath.a and put it in a folder of its own, say
   /opt/my-quadmath.
2. Unpack car-source.tar.gz and, in its folder car-$version, run

     LDFLAGS=-L/opt/my-quadmath ./build.sh windows

   It installs the Debian packages it needs, builds Allegro and car.exe,
   and links your libquadmath.a in place of the compiler's (a folder given
   by -L is searched first). build-windows/car-windows.zip then holds the
   new car.exe. (LDFLAGS is read when build-windows/ is first made: in a
   folder that has one already, remove it first.) The build checks where
   each library it links comes from: only libquadmath.a may come from
   your folder, so keep no other library there.
EOF
   section "Allegro 4.4: the giftware licence" "docs/txt/license.txt in Allegro's source" \
      "$ALLEGRO_LICENSE"
   section "The mingw-w64 runtime and winpthreads" "Debian's $MINGW_COPYRIGHT" "$MINGW_COPYRIGHT"
   section "GCC: libgcc, libstdc++, libquadmath and the GCC Runtime Library Exception" \
      "Debian's $GCC_COPYRIGHT" "$GCC_COPYRIGHT"
   section "The GNU Library General Public License, version 2 (libquadmath)" "Debian's $LGPL_2" "$LGPL_2"
   section "The GNU Lesser General Public License, version 2.1 (libquadmath's ${quadmath_2_1:-members named above})" \
      "Debian's $LGPL_2_1" "$LGPL_2_1"
   section "The GNU General Public License, version 3 (libgcc, libstdc++)" "Debian's $GPL_3" "$GPL_3"
} > "$OUTPUT"
