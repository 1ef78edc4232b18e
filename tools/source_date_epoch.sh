# shellcheck shell=bash
# Sourced by build.sh and windows/build.sh: sets SOURCE_DATE_EPOCH, the time
# that every date a build writes (package and zip entries, car.exe's PE
# header) is taken from, so that two builds of one source give the same
# bytes. A value the user has set is kept. Otherwise it is the last
# commit's time in a git checkout; an unpacked source tarball (no .git)
# carries its time in SOURCE_DATE_EPOCH_FILE, which is read first, so that
# a tarball unpacked inside another checkout keeps its own.
#
#   set_source_date_epoch ROOT

SOURCE_DATE_EPOCH_FILE=.source-date-epoch

# The epoch of the source in folder $1 on stdout; nothing when it has none.
source_date_epoch_of() {
   if [ -f "$1/$SOURCE_DATE_EPOCH_FILE" ]; then
      tr -dc 0-9 < "$1/$SOURCE_DATE_EPOCH_FILE"
   elif git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git -C "$1" log -1 --format=%ct
   fi
}

set_source_date_epoch() {
   [ -n "${SOURCE_DATE_EPOCH:-}" ] && { export SOURCE_DATE_EPOCH; return; }
   local epoch
   epoch=$(source_date_epoch_of "$1")
   if [ -n "$epoch" ]; then
      export SOURCE_DATE_EPOCH=$epoch
   else
      echo "$0: no git checkout and no $SOURCE_DATE_EPOCH_FILE: dates in the build follow the clock" >&2
   fi
}
