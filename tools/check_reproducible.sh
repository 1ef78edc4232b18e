#!/usr/bin/env bash
# Checks that a release is rebuilt bit for bit: builds the Debian package,
# the Windows zip (with the unstripped car.exe beside it) and the source
# tarball twice, from two clones of this repository's HEAD (with the
# changes not yet committed to its tracked files), and compares their
# bytes. The second build differs from the first in all that must not
# matter: its folder (another name, deeper), the umask (002 against 022),
# the time zone (UTC+14 against UTC), the locale (French, LANG=fr_FR.UTF-8,
# in which GNU ld writes its map in French, against LC_ALL=C) and the clock
# (faketime, 397 days later). SOURCE_DATE_EPOCH is unset in both, so that
# the build's own default is what is checked. The French locale is made
# for the check alone, in its own folder (localedef, LOCPATH): the
# machine's locales are left as they are.
#
# On a difference it names the file, and diffoscope says which member and
# field; the whole report is kept in build-reproducible/. The Allegro library
# and GoogleTest, cross-built once for Windows (build-windows/deps), are
# copied into both clones rather than built twice; car itself is built
# afresh in each.
#
#   tools/check_reproducible.sh     (./build.sh check-reproducible)
#
# KEEP=1 keeps the two clones (their folder is printed).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# Where the clones are made: not /tmp, which tests fill and clean.
WORK_ROOT=/var/tmp
REPORTS=$ROOT/build-reproducible
DIFF_LINES=80          # diffoscope's lines shown per differing file
LATER_CLOCK=+397d      # the second build's clock, ahead of the real one
SECOND_TZ='<+14>-14'   # UTC+14, in POSIX form: needs no time zone files
START=$SECONDS

log() { echo "tools/check_reproducible.sh: $*" >&2; }

source "$ROOT/tools/install_missing.sh"
source "$ROOT/tools/source_tarball.sh"
# faketime for the later clock; diffoscope with the tools it calls on these
# files (zipinfo, xxd; objdump comes with binutils); the locales' sources
# for localedef. Without diffoscope's recommended packages: they are
# hundreds, for formats not built here.
CHECK_PACKAGES=(faketime diffoscope-minimal unzip xxd git locales)
SECOND_LOCALE=fr_FR.UTF-8
missing_packages missing "${CHECK_PACKAGES[@]}"
if [ ${#missing[@]} -gt 0 ]; then
   log "installing ${missing[*]}"
   apt_get update
   DEBIAN_FRONTEND=noninteractive apt_get install -y --no-install-recommends "${missing[@]}"
fi

VERSION=$(project_version "$ROOT")
WORK=$(mktemp -d "$WORK_ROOT/car-reproducible.XXXXXX")
cleanup() {
   local rc=$?
   if [ "${KEEP:-0}" = 1 ]; then
      log "kept the builds in $WORK"
   else
      rm -rf "$WORK"
   fi
   exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

FIRST=$WORK/one/car
SECOND=$WORK/second-build/in/a/deeper/folder/car-$VERSION
COMMIT=$(git -C "$ROOT" rev-parse HEAD)
CHANGES=$(git -C "$ROOT" status --porcelain --untracked-files=no)
CLEAN=1
[ -z "$CHANGES" ] || CLEAN=0
HEAD_LINE=$(git -C "$ROOT" log --oneline -1 HEAD)

# The second build's locale, in a folder of this check's own; it must take
# (a locale that does not load falls back to C silently): ld then speaks
# French.
LOCALES=$WORK/locales
mkdir -p "$LOCALES"
localedef -i "${SECOND_LOCALE%%.*}" -f UTF-8 "$LOCALES/$SECOND_LOCALE"
french=$(env -u LC_ALL -u LANGUAGE LOCPATH="$LOCALES" LANG="$SECOND_LOCALE" ld --no-such-option 2>&1 || true)
if ! grep -q "non reconnue" <<<"$french"; then
   log "the locale $SECOND_LOCALE made in $LOCALES does not take: ld said \"$french\""
   exit 1
fi

# make_clone DEST DEPS: HEAD, its uncommitted changes, the cross-built
# libraries from DEPS when there are any.
make_clone() {
   mkdir -p "$(dirname "$1")"
   git clone -q --no-hardlinks "$ROOT" "$1"
   git -C "$1" checkout -q --detach "$COMMIT"
   if [ "$CLEAN" = 0 ]; then
      git -C "$ROOT" diff HEAD --binary | git -C "$1" apply
   fi
   if [ -f "$2/prefix/lib/liballeg.a" ]; then
      mkdir -p "$1/build-windows"
      cp -a "$2" "$1/build-windows/deps"
   fi
}

# build DIR LOG: the three artefacts, in the environment the caller set.
build() {
   (cd "$1" && ./build.sh package && ./build.sh windows &&
      if [ "$CLEAN" = 1 ]; then ./build.sh dist; fi) >"$2" 2>&1 ||
      { log "the build in $1 failed:"; tail -n 30 "$2" >&2; return 1; }
}

log "checking $HEAD_LINE$([ "$CLEAN" = 1 ] || echo ' with the changes not committed')"
make_clone "$FIRST" "$ROOT/build-windows/deps"
log "first build in $FIRST (umask 022, TZ=UTC, LC_ALL=C)"
step=$SECONDS
(umask 022; env -u SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C LANG=C \
   nice bash -c "$(declare -f build log); CLEAN=$CLEAN; build '$FIRST' '$WORK/first.log'")
log "first build: $((SECONDS - step)) s"
# The first build made the cross-built libraries if they were missing: the
# second copies them from there.
make_clone "$SECOND" "$FIRST/build-windows/deps"
log "second build in $SECOND (umask 002, TZ=$SECOND_TZ, LANG=$SECOND_LOCALE, clock $LATER_CLOCK)"
step=$SECONDS
(umask 002; env -u SOURCE_DATE_EPOCH -u LC_ALL -u LANGUAGE TZ="$SECOND_TZ" LANG="$SECOND_LOCALE" \
   LOCPATH="$LOCALES" FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$LATER_CLOCK" \
   nice bash -c "$(declare -f build log); CLEAN=$CLEAN; build '$SECOND' '$WORK/second.log'")
log "second build: $((SECONDS - step)) s"

# The package's version: the Debian changelog's latest ("1.0.0-0car1").
DEB_VERSION=$(sed -n '1s/^car (\([^)]*\)).*/\1/p' "$ROOT/install/changelog")
ARTEFACTS=("build-release/car_${DEB_VERSION}_amd64.deb" build-windows/car-windows.zip build-windows/car.exe)
[ "$CLEAN" = 0 ] || ARTEFACTS+=("build-dist/car-$VERSION.tar.gz")
rm -rf "$REPORTS"
differ=0
for a in "${ARTEFACTS[@]}"; do
   if cmp -s "$FIRST/$a" "$SECOND/$a"; then
      log "same: $a $(sha256sum < "$FIRST/$a" | cut -d' ' -f1)"
      continue
   fi
   differ=1
   mkdir -p "$REPORTS"
   report=$REPORTS/$(basename "$a").diffoscope.txt
   log "DIFFERS: $a ($(sha256sum < "$FIRST/$a" | cut -c1-16)... against $(sha256sum < "$SECOND/$a" | cut -c1-16)...);" \
       "diffoscope says (all of it in ${report#"$ROOT"/}):"
   (cd "$WORK" && diffoscope --no-progress --text "$report" \
      "${FIRST#"$WORK"/}/$a" "${SECOND#"$WORK"/}/$a" >/dev/null 2>&1) || true
   head -n "$DIFF_LINES" "$report" >&2
done
if [ "$differ" = 1 ]; then
   log "FAILED: the two builds differ (above), in $((SECONDS - START)) s"
   exit 1
fi
log "passed: the two builds are the same, byte for byte, in $((SECONDS - START)) s"
