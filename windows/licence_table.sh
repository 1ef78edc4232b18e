# shellcheck shell=bash
# Sourced by windows/notices.sh: the table at the top of
# THIRD-PARTY-NOTICES.txt, from windows/licences.txt.
#
#   licence_table TABLE   "  ARCHIVE  LICENCE" for each archive of TABLE

# The table's lines are "ARCHIVE ORIGIN LICENCE...": the origin (where the
# build takes the file from, which windows/notices_check.sh checks) is the
# build's business, not a user's, and is left out. The names' column is as
# wide as the longest name, and two spaces part it from the licences.
licence_table() {
   awk '!/^#/ && NF {
           n++; name[n] = $1; $1 = $2 = ""; sub(/^ +/, ""); licence[n] = $0
           if (length(name[n]) > width) width = length(name[n])
        }
        END { for (i = 1; i <= n; i++) printf "  %-" width "s  %s\n", name[i], licence[i] }' "$1"
}
