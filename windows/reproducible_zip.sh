# shellcheck shell=bash
# Sourced by windows/build.sh: a folder as a zip, the same bytes from the
# same files.
#
#   reproducible_zip STAGE FOLDER ZIP   STAGE/FOLDER as the zip ZIP (an
#                                       absolute path)

# The entries in name order, each dated SOURCE_DATE_EPOCH (zip stores local
# time: read in UTC), modes 0755 for folders and the program and 0644 for
# the rest, and no extra fields (-X: no owners, no second time stamps).
# zip adds to an archive that is there already, keeping the entries that
# are gone from the folder: the zip is made afresh.
reproducible_zip() {
   find "$1/$2" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
   find "$1/$2" -type f -name '*.exe' -exec chmod 755 {} +
   if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
      find "$1/$2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
   fi
   rm -f "$3"
   (cd "$1" && find "$2" | LC_ALL=C sort | TZ=UTC zip -q -X "$3" -@)
}
