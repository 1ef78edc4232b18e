#!/usr/bin/env bash
# Lists the static archives whose members the linker took into car.exe, from
# the linker's map (-Wl,-Map: its "Archive member included" part), and fails
# when one of them has no licence in the table windows/licences.txt.
#
#   windows/notices_check.sh MAP [TABLE]
#
# Prints "ARCHIVE MEMBERS" for each archive, the count of its members taken.
set -euo pipefail

MAP=$1
TABLE=${2:-$(dirname "$0")/licences.txt}

[ -f "$MAP" ] || { echo "$0: no linker map $MAP" >&2; exit 1; }

# The archive of each member taken: a line "PATH(MEMBER)" that starts the
# line, the reason it was taken after it or on the next, indented, line.
linked=$(awk '/^Archive member included/ { part = 1; next }
              /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { part = 0 }
              part && /^[^ \t]/ { sub(/\(.*/, ""); print }' "$MAP" | sort | uniq -c)
[ -n "$linked" ] || { echo "$0: $MAP lists no archive members" >&2; exit 1; }

listed=$(sed -e 's/#.*//' "$TABLE" | awk 'NF { print $1 }')
missing=0
while read -r count path; do
   name=${path##*/}
   echo "$name $count"
   if ! grep -qxF -- "$name" <<<"$listed"; then
      echo "$0: car.exe holds $count members of $path, which has no licence in $TABLE:" \
         "add its licence there and its text to windows/notices.sh" >&2
      missing=1
   fi
done <<<"$linked"
exit "$missing"
