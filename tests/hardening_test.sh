#!/bin/sh
# The program is hardened as Debian's packages are: position-independent, a
# stack guard, fortified libc calls, read-only relocations bound at start.
# What hardening-check (devscripts) looks for, read with binutils' readelf.
#
#   tests/hardening_test.sh PROGRAM
set -u
program=$1
failed=0
expect() {   # expect WHAT PATTERN TEXT
   if printf '%s\n' "$3" | grep -Eq "$2"; then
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
exit $failed
