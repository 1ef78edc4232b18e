#!/usr/bin/env bash
# Lists the static archives whose members the linker took into car.exe, from
# the linker's map (-Wl,-Map: its "Archive member included" part), and fails
# when one of them is not in the table windows/licences.txt, by its name and
# by where it comes from: the cross toolchain's files (the Debian package
# the table names, as dpkg knows its files), or this build's own (the build
# folder, where the map is, and the Windows prefix the Allegro library is
# built into). An archive of that name from anywhere else has no licence
# there: its path is named.
#
#   windows/notices_check.sh MAP [TABLE]
#
# Prints "ARCHIVE MEMBERS PATH (ORIGIN)" for each archive, MEMBERS the count
# of its members taken. The build's CMakeCache.txt beside the map gives the
# Windows prefix (CAR_WINDOWS_PREFIX) and the folders its link flags name
# with -L (CMAKE_EXE_LINKER_FLAGS, from LDFLAGS when the build folder was
# made), where an archive marked -L in the table may come from instead: a
# user's own libquadmath, linked as the notices tell.
set -euo pipefail
# GNU ld writes its map in the user's language otherwise.
export LC_ALL=C

MAP=$1
TABLE=${2:-$(dirname "$0")/licences.txt}

[ -f "$MAP" ] || { echo "$0: no linker map $MAP" >&2; exit 1; }
BUILD=$(cd "$(dirname "$MAP")" && pwd -P)
CACHE=$BUILD/CMakeCache.txt

# The Windows prefix and the -L folders of the build, resolved.
prefix=
link_dirs=()
if [ -f "$CACHE" ]; then
   prefix=$(sed -n 's/^CAR_WINDOWS_PREFIX:[A-Z]*=//p' "$CACHE")
   [ -z "$prefix" ] || prefix=$(realpath -e -- "$prefix")
   link_flags=$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:[A-Z]*=//p' "$CACHE")
   read -r -a words <<<"$link_flags"
   for ((i = 0; i < ${#words[@]}; i++)); do
      dir=
      case ${words[i]} in
      -L) ((i + 1 < ${#words[@]})) && dir=${words[i + 1]} ;;
      -L*) dir=${words[i]#-L} ;;
      esac
      [ -z "$dir" ] || [ ! -d "$dir" ] || link_dirs+=("$(realpath -e -- "$dir")")
   done
fi

# The archive of each member taken: a line "PATH(MEMBER)" that starts the
# line, the reason it was taken after it or on the next, indented, line.
linked=$(awk '/^Archive member included/ { part = 1; next }
              /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { part = 0 }
              part && /^[^ \t]/ { sub(/\(.*/, ""); print }' "$MAP" | sort | uniq -c)
[ -n "$linked" ] || { echo "$0: $MAP lists no archive members" >&2; exit 1; }

# Each archive's file, as the link (run in the build folder) found it.
counts=()
paths=()
files=()
while read -r count path; do
   file=$(cd "$BUILD" && realpath -m -- "$path")
   counts+=("$count")
   paths+=("$path")
   files+=("$file")
done <<<"$linked"

# The Debian package of each file that one holds: "PACKAGE[, ...]: FILE".
declare -A package_of=()
if command -v dpkg-query >/dev/null; then
   status=0
   owners=$(dpkg-query -S -- "${files[@]}" 2>/dev/null) || status=$?
   # 1: some file is no package's.
   [ "$status" -le 1 ] || { echo "$0: dpkg-query -S failed ($status)" >&2; exit 1; }
   while IFS= read -r line; do
      case $line in
      "diversion "* | "") continue ;;
      esac
      package_of[${line#*: }]=${line%%: *}
   done <<<"$owners"
fi

# The table's archives and where each may come from.
declare -A origins_of=()
while read -r name origins _; do
   origins_of[$name]=$origins
done < <(sed -e 's/#.*//' "$TABLE" | awk 'NF')

# under FOLDER FILE: the file is in the folder or below it.
under() {
   [ -n "$1" ] && [[ $2 == "$1"/* ]]
}

# What a file is, in words.
origin_of() {
   local file=$1 dir
   if [ -n "${package_of[$file]:-}" ]; then
      echo "${package_of[$file]}"
   elif under "$prefix" "$file"; then
      echo "prefix"
   elif under "$BUILD" "$file"; then
      echo "build"
   else
      for dir in "${link_dirs[@]}"; do
         [ "${file%/*}" != "$dir" ] || { echo "-L"; return; }
      done
      echo "elsewhere"
   fi
}

# An origin in words.
describe() {
   case $1 in
   build) echo "a file of the build folder $BUILD" ;;
   prefix) echo "a file of the Windows prefix ${prefix:-(none)}" ;;
   -L) echo "a file of a folder given by -L in the build's link flags" ;;
   elsewhere) echo "no Debian package's file, nor this build's" ;;
   *) echo "the Debian package $1's file" ;;
   esac
}

# comes_from FILE ORIGIN: the file is where the table's origin says.
comes_from() {
   local file=$1 dir
   case $2 in
   build) under "$BUILD" "$file" && ! under "$prefix" "$file" ;;
   prefix) under "$prefix" "$file" ;;
   -L)
      for dir in "${link_dirs[@]}"; do
         [ "${file%/*}" != "$dir" ] || return 0
      done
      return 1
      ;;
   *) [[ ", ${package_of[$file]:-}, " == *", $2, "* ]] ;;
   esac
}

missing=0
for ((i = 0; i < ${#paths[@]}; i++)); do
   path=${paths[i]}
   file=${files[i]}
   count=${counts[i]}
   name=${file##*/}
   origin=$(origin_of "$file")
   echo "$name $count $file ($origin)"
   if [ -z "${origins_of[$name]:-}" ]; then
      echo "$0: car.exe holds $count members of $path, which has no licence in $TABLE:" \
         "add its licence there and its text to windows/notices.sh" >&2
      missing=1
      continue
   fi
   found=0
   IFS=, read -r -a allowed <<<"${origins_of[$name]}"
   for o in "${allowed[@]}"; do
      if comes_from "$file" "$o"; then
         found=1
         break
      fi
   done
   if [ "$found" = 0 ]; then
      wanted=
      for o in "${allowed[@]}"; do
         wanted+="${wanted:+, or }$(describe "$o")"
      done
      echo "$0: car.exe holds $count members of $file, $(describe "$origin");" \
         "$TABLE gives a licence to the $name that is $wanted:" \
         "link that one, or give this one a line of its own there" >&2
      missing=1
   fi
done
exit "$missing"
