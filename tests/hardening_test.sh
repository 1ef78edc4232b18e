#!/bin/sh
# The program is hardened as Debian's packages are: position-independent, a
# stack guard, fortified libc calls, read-only relocations bound at start.
# What hardening-check (devscripts) looks for, read with binutils' readelf.
# Stack-clash probes show only in frames larger than a page, which the
# program has none of: the options each C++ unit was compiled with, as the
# compiler records them in the debugging information, say whether it was
# on (a build without debugging information skips that).
#
#   tests/hardening_test.sh [--without FEATURE,...] PROGRAM
#
# --without names the features a packager turned off (dpkg-buildflags'
# names: pie, stackprotector, fortify, relro, bindnow, stackclash): each must
# then be missing from the program, the others still there.
set -u
without=,
if [ "${1:-}" = --without ]; then
   without=,$2,
   shift 2
fi
program=$1
failed=0
# expect FEATURE WHAT PATTERN TEXT: the pattern matches the text, or, for a
# feature turned off, does not.
expect() {
   if printf '%s\n' "$4" | grep -E "$3" >/dev/null; then
      found=yes
   else
      found=no
   fi
   case $without in
   *,"$1",*) want=no ;;
   *) want=yes ;;
   esac
   if [ "$found" = "$want" ]; then
      echo "$found, as it should be: $2"
   else
      echo "FAIL: $2 is $found (the pattern $3), it should be $want"
      failed=1
   fi
}
LC_ALL=C
export LC_ALL
header=$(readelf -h "$program") || exit 1
dynamic=$(readelf -d "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
expect pie "position-independent executable" 'Type: +DYN' "$header"
expect pie "position-independent executable" 'FLAGS_1.*PIE' "$dynamic"
expect stackprotector "stack protected" '__stack_chk_fail' "$symbols"
expect fortify "fortified functions" '__[a-z]+_chk@' "$symbols"
expect relro "read-only relocations" 'GNU_RELRO' "$segments"
expect bindnow "immediate binding" '\(BIND_NOW\)|FLAGS.*\bNOW\b' "$dynamic"
producers=$(readelf --debug-dump=info "$program" 2>/dev/null | grep 'DW_AT_producer.*GNU C++')
if [ -z "$producers" ]; then
   echo "skipped: stack-clash protection (no debugging information)"
   exit $failed
fi
case $without in
*,stackclash,*)
   if printf '%s\n' "$producers" | grep -- '-fstack-clash-protection' >/dev/null; then
      echo "FAIL: stack-clash protection (a unit compiled with -fstack-clash-protection)"
      failed=1
   else
      echo "no, as it should be: stack-clash protection in no C++ unit"
   fi
   ;;
*)
   if printf '%s\n' "$producers" | grep -v -- '-fstack-clash-protection' >/dev/null; then
      echo "FAIL: stack-clash protection (a unit compiled without -fstack-clash-protection)"
      failed=1
   else
      echo "yes, as it should be: stack-clash protection in every C++ unit"
   fi
   ;;
esac
exit $failed
