# shellcheck shell=bash
# Sourced by build.sh (dist) and windows/build.sh (the zip's source): car's
# source as the tarball car-VERSION.tar.gz, which unpacks into car-VERSION/
# and carries its time in .source-date-epoch (tools/source_date_epoch.sh).
# The same source gives the same bytes: entries sorted by name, owned by
# root, each with the source's time and a mode of 0644 or 0755 whatever the
# umask, and gzip without a name or time (-n).
#
#   project_version ROOT                    the version in project(VERSION)
#   commit_tarball ROOT COMMIT OUTPUT       the files of a commit, dated by it
#   folder_tarball ROOT OUTPUT              a folder without .git, build folders
#                                           and what ctest leaves (Testing/)

# A new private folder in TMPDIR on stdout, or a plain reason and failure.
temp_folder() {
   mktemp -d || { echo "$0: cannot make a temporary folder in ${TMPDIR:-/tmp} (TMPDIR)" >&2; return 1; }
}

project_version() {
   sed -n 's/^project(car VERSION \([0-9][0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}

# pack_tarball STAGE NAME EPOCH OUTPUT: the folder STAGE/NAME as a tarball.
pack_tarball() {
   echo "$3" > "$1/$2/.source-date-epoch" || return
   LC_ALL=C tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
      --mode=u+rw,go=rX --mtime="@$3" -C "$1" "$2" | gzip -9 -n > "$4"
}

# Each step's failure is returned (|| return) as well: set -e does not
# apply inside a function called from an && list or an if.
commit_tarball() {
   local name stage epoch
   name=car-$(project_version "$1") || return
   stage=$(temp_folder) || return
   mkdir "$stage/$name" || return
   git -C "$1" archive "$2" | tar -x -C "$stage/$name" || return
   epoch=$(git -C "$1" log -1 --format=%ct "$2") || return
   pack_tarball "$stage" "$name" "$epoch" "$3" || return
   rm -rf "$stage"
}

folder_tarball() {
   local name stage epoch
   name=car-$(project_version "$1") || return
   epoch=$(source_date_epoch_of "$1") || return
   [ -n "$epoch" ] || epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
   stage=$(temp_folder) || return
   mkdir "$stage/$name" || return
   tar -c -C "$1" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./Testing . |
      tar -x -C "$stage/$name" || return
   pack_tarball "$stage" "$name" "$epoch" "$2" || return
   rm -rf "$stage"
}
