#!/usr/bin/env bash
# Passes a clean clone's `./build.sh test` on another Debian release: builds
# a fresh minimal system of that release with debootstrap from the machine's
# own Debian mirror, clones this repository's committed HEAD into it, runs
# the tests there as root, and removes the system afterwards, also when a
# step fails or it is stopped.
#
#   tools/test-release.sh RELEASE [VERB...]   e.g. trixie, bookworm
#
# runs `./build.sh VERB` there for each VERB in turn (`test` unless told;
# CI's stage test-trixie names the verbs whose results differ there).
# CAR_JOBS, and CI's marks of its processes (CAR_CI_RUN, CAR_CI_STAGE), go
# in with it.
#
# MIRROR=URL overrides the mirror; KEEP=1 keeps the system (its folder is
# printed) for a look inside after a failure.
set -euo pipefail

RELEASE=${1:?usage: tools/test-release.sh RELEASE [VERB...]}
shift
VERBS=("${@:-test}")
REPO=$(cd "$(dirname "$0")/.." && pwd)
# Where the systems are made: not /tmp, which tests fill and clean.
WORK_ROOT=/var/tmp
RM_TRIES=5
START=$SECONDS

log() { echo "tools/test-release.sh: $*" >&2; }

source "$REPO/tools/install_missing.sh"

# The URI of the machine's Debian entry for its own release (not its
# -updates or -security suites), from the one-line or the deb822 sources.
machine_mirror() {
   local codename files=() uris
   codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
   [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
   for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
   # All of them first, then the first line: a reader that stops early
   # would end the writers by SIGPIPE, and pipefail this function.
   uris=$({
      # deb [options] URI SUITE COMPONENT...
      [ ${#files[@]} -eq 0 ] || awk -v suite="$codename" '
         $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == suite) print $i
         }' "${files[@]}"
      # Stanzas of Types:, URIs:, Suites: fields, separated by empty lines.
      for f in /etc/apt/sources.list.d/*.sources; do
         [ -f "$f" ] || continue
         awk -v suite="$codename" 'BEGIN { RS = ""; FS = "\n" }
            {
               deb = 0; uri = ""; has = 0
               for (n = 1; n <= NF; n++) {
                  split($n, w, /[ \t]+/)
                  if (w[1] == "Types:") for (k = 2; k in w; k++) if (w[k] == "deb") deb = 1
                  if (w[1] == "URIs:") uri = w[2]
                  if (w[1] == "Suites:") for (k = 2; k in w; k++) if (w[k] == suite) has = 1
               }
               if (deb && has && uri != "") print uri
            }' "$f"
      done
   })
   sed -n 1p <<<"$uris"
}

# The mount points under ROOT, innermost (longest) first: ours, and what
# debootstrap mounts itself while it runs (proc, sys) when it is stopped.
mounts_inside() {
   local table
   table=$(LC_ALL=C awk -v root="$ROOT/" 'index($5, root) == 1 { print length($5), $5 }' \
      /proc/self/mountinfo)
   [ -z "$table" ] || LC_ALL=C sort -rn <<<"$table" | cut -d' ' -f2-
}

# Unmounts what was mounted inside, innermost first, and removes the system
# only when nothing is mounted there any more: a bound host folder must
# never be emptied.
ROOT=
cleanup() {
   local rc=$? m inside try
   trap - EXIT INT TERM HUP
   [ -n "$ROOT" ] || exit "$rc"
   inside=$(mounts_inside)
   while read -r m; do
      [ -z "$m" ] || umount "$m" || umount -l "$m" || true
   done <<<"$inside"
   inside=$(mounts_inside)
   if [ -n "$inside" ]; then
      log "still mounted under $ROOT; left it there"
   elif [ "${KEEP:-0}" = 1 ]; then
      log "kept the $RELEASE system in $ROOT"
   else
      # (Again after a moment when a stopped debootstrap's last writers
      # were still at work.)
      for ((try = 1; try <= RM_TRIES; try++)); do
         rm -rf --one-file-system "$ROOT" 2>/dev/null && break
         sleep 1
      done
      [ ! -e "$ROOT" ] || log "could not remove all of $ROOT"
   fi
   rm -f "$ROOT.debootstrap.log"
   log "$RELEASE: $([ "$rc" = 0 ] && echo passed || echo "failed (status $rc)") in $((SECONDS - START)) s"
   exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

[ "$(id -u)" = 0 ] || { log "needs root (debootstrap, chroot, mount)"; exit 1; }
install_missing debootstrap git
MIRROR=${MIRROR:-$(machine_mirror)}
[ -n "$MIRROR" ] || { log "found no Debian mirror in /etc/apt/sources.list or sources.list.d"; exit 1; }

ROOT=$(mktemp -d "$WORK_ROOT/car-$RELEASE.XXXXXX")
# The system's root folder: mktemp makes it private, but the tests that run
# the program as a user of its own must enter it.
chmod 755 "$ROOT"
log "making a minimal $RELEASE system in $ROOT from $MIRROR"
debootstrap --variant=minbase "$RELEASE" "$ROOT" "$MIRROR" > "$ROOT.debootstrap.log" 2>&1 ||
   { tail -20 "$ROOT.debootstrap.log" >&2; rm -f "$ROOT.debootstrap.log"; exit 1; }
rm -f "$ROOT.debootstrap.log"
log "$RELEASE system made in $((SECONDS - START)) s"
# A system made to be thrown away: dpkg need not sync each file it unpacks
# to the disk (on a busy disk most of the install's time).
echo force-unsafe-io >"$ROOT/etc/dpkg/dpkg.cfg.d/car-unsafe-io"

# The tests start their own Xvfb inside; ps, setpriv and the sanitizers read
# /proc; shells and Wine-less tests want ptys and shared memory.
mount -t proc proc "$ROOT/proc"
mkdir -p "$ROOT/dev/pts" "$ROOT/dev/shm"
mount --bind /dev/pts "$ROOT/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$ROOT/dev/shm"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"

git clone --quiet --no-hardlinks "$REPO" "$ROOT/root/car"
log "testing $(git -C "$ROOT/root/car" log --oneline -1)"
# What goes in from outside: the jobs CI sized, and CI's marks, by which it
# finds and stops every process of its run.
passed=()
for v in CAR_JOBS CAR_CI_RUN CAR_CI_STAGE; do
   [ -z "${!v:-}" ] || passed+=("$v=${!v}")
done
for verb in "${VERBS[@]}"; do
   log "$RELEASE: ./build.sh $verb"
   chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${passed[@]}" \
      bash -c 'cd /root/car && ./build.sh "$1"' build.sh "$verb"
done
