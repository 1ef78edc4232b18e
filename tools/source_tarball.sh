# Sourced by build.sh (dist) and windows/build.sh (the zip's source): car's
# source as the tarball car-VERSION.tar.gz, which unpacks into car-VERSION/
# and carries its time in .source-date-epoch (tools/source_date_epoch.sh).
# The same source gives the same bytes: entries sorted by name, owned by
# root, each with the source's time and a mode of 0644 or 0755 whatever the
# umask, and gzip without a name or time (-n).
#
#   project_version ROOT                    the version in project(VERSION)
#   commit_tarball ROOT COMMIT OUTPUT       the files of a commit, dated by it
#   folder_tarball ROOT OUTPUT              a folder without .git and build folders

project_version() {
   sed -n 's/^project(car VERSION \([0-9][0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}

# pack_tarball STAGE NAME EPOCH OUTPUT: the folder STAGE/NAME as a tarball.
pack_tarball() {
   echo "$3" > "$1/$2/.source-date-epoch"
   LC_ALL=C tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
      --mode=u+rw,go=rX --mtime="@$3" -C "$1" "$2" | gzip -9 -n > "$4"
}

commit_tarball() {
   local name stage epoch
   name=car-$(project_version "$1")
   stage=$(mktemp -d)
   mkdir "$stage/$name"
   git -C "$1" archive "$2" | tar -x -C "$stage/$name"
   epoch=$(git -C "$1" log -1 --format=%ct "$2")
   pack_tarball "$stage" "$name" "$epoch" "$3"
   rm -rf "$stage"
}

folder_tarball() {
   local name stage epoch
   name=car-$(project_version "$1")
   epoch=$(source_date_epoch_of "$1")
   [ -n "$epoch" ] || epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
   stage=$(mktemp -d)
   mkdir "$stage/$name"
   tar -c -C "$1" --exclude=./.git --exclude=./build --exclude='./build-*' . |
      tar -x -C "$stage/$name"
   pack_tarball "$stage" "$name" "$epoch" "$2"
   rm -rf "$stage"
}
