#!/bin/sh
# The program is hardened as Debian's packages are: position-independent, a
# stack guard, fortified libc calls, read-only relocations bound at start.
# What hardening-check (devscripts) looks for, read with binutils' readelf.
# Stack-clash probes show only in frames larger than a page, which the
# program has none of: the options each C++ unit was compiled with, as the
# compiler records them in the debugging information, say whether it was
# on (a build without debugging information skips that).
#
#   tests/hardening_test.sh PROGRAM
set -u
# readelf's words are read: in the C locale.
LC_ALL=C
export LC_ALL
program=$1
failed=0
expect() {   # expect WHAT PATTERN TEXT
   if grep -Eq "$2" <<EOF
$3
EOF
   then
      echo "yes: $1"
   else
      echo "FAIL: $1 (no match for $2)"
      failed=1
   fi
}
header=$(readelf -h "$program") || exit 1
dynamic=$(readelf -d "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
expect "position-independent executable" 'Type: +DYN' "$header"
expect "position-independent executable" 'FLAGS_1.*PIE' "$dynamic"
expect "stack protected" '__stack_chk_fail' "$symbols"
expect "fortified functions" '__[a-z]+_chk@' "$symbols"
expect "read-only relocations" 'GNU_RELRO' "$segments"
expect "immediate binding" '\(BIND_NOW\)|FLAGS.*\bNOW\b' "$dynamic"
producers=$(readelf --debug-dump=info "$program" 2>/dev/null | grep 'DW_AT_producer.*GNU C++')
if [ -z "$producers" ]; then
   echo "skipped: stack-clash protection (no debugging information)"
elif grep -qv -- '-fstack-clash-protection' <<EOF
$producers
EOF
then
   echo "FAIL: stack-clash protection (a unit compiled without -fstack-clash-protection)"
   failed=1
else
   echo "yes: stack-clash protection in every C++ unit"
fi
exit $failed
