#!/usr/bin/env bash
# The package checks of tools/install_missing.sh, which decide what the
# build installs, give the same answer every time: a thousand times (the
# one on installed packages a hundred).
# package_for_all_architectures decides whether cross/build.sh takes a
# package (googletest) as the native one or installs it for the target
# architecture. A stand-in apt-cache writes a record a line at a time, as
# apt-cache writes in pieces: a reader that stops at its match while the
# writer goes on (`apt-cache show … | grep -q` under pipefail) makes the
# writer die of SIGPIPE, and the answer false, at random (65 in 200 with
# the real apt-cache).
# Then, once each, through stand-ins: dpkg's status words (only the state
# "installed" is installed; "unknown ok not-installed" is a package never
# installed), what install_missing asks apt-get to install, and an
# apt-cache that fails, which is no answer (status 2).
#
#   tests/package_checks_test.sh SOURCE_DIR [RUNS]
set -euo pipefail
root=$1
runs=${2:-1000}
# shellcheck source=../tools/install_missing.sh
source "$root/tools/install_missing.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/records"
# Records in apt-cache's form: the architecture early, a long description
# after it.
record() {   # record PACKAGE ARCHITECTURE
   {
      printf 'Package: %s\nVersion: 1.12.1-0.2\nInstalled-Size: 1234\n' "$1"
      printf 'Maintainer: Nobody <nobody@example.invalid>\nArchitecture: %s\n' "$2"
      printf 'Depends: libc6\nDescription: a package of the test\n'
      for line in $(seq 40); do
         printf ' Line %s of the long description, which apt-cache writes after the fields.\n' "$line"
      done
      printf 'Section: devel\nPriority: optional\n\n'
   } > "$tmp/records/$1"
}
record googletest all
record libgtest-dev amd64
cat > "$tmp/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
# apt-cache show [OPTIONS] PACKAGE: the record, written a line at a time.
for package; do :; done
if [ ! -f "$RECORDS/$package" ]; then
   echo "E: No packages found" >&2
   exit 100
fi
while IFS= read -r line; do
   printf '%s\n' "$line"
done < "$RECORDS/$package"
EOF
chmod +x "$tmp/bin/apt-cache"
export RECORDS=$tmp/records
PATH=$tmp/bin:$PATH

failed=0
# expect_every_time WHAT WANTED_STATUS COMMAND...
expect_every_time() {
   local what=$1 want=$2 wrong=0 run rc
   shift 2
   for ((run = 0; run < runs; run++)); do
      rc=0
      "$@" || rc=$?
      [ "$rc" = "$want" ] || wrong=$((wrong + 1))
   done
   if [ "$wrong" = 0 ]; then
      echo "yes: $what, $runs times of $runs"
   else
      echo "FAIL: $what: a wrong answer $wrong times in $runs"
      failed=1
   fi
}
expect_every_time "googletest is for all architectures" 0 package_for_all_architectures googletest
expect_every_time "libgtest-dev is not" 1 package_for_all_architectures libgtest-dev
# The real dpkg-query (a tenth as many times: it is slower, and writes its
# one line at once): bash is installed on every Debian system.
runs=$((runs / 10))
expect_every_time "bash is installed" 0 package_installed bash
expect_every_time "no-such-package-of-car is not" 1 package_installed no-such-package-of-car

runs=1
expect_every_time "apt-cache failing is no answer (2)" 2 package_for_all_architectures no-record-of-car 2>/dev/null

# A stand-in dpkg-query that gives each package the status in
# $STATUSES/PACKAGE, and none (exit 1) for a package without one; apt-get
# and sudo stand-ins that write what they were asked into $ASKED.
mkdir "$tmp/standin" "$tmp/statuses"
cat > "$tmp/standin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for package; do :; done
if [ ! -f "$STATUSES/$package" ]; then
   echo "dpkg-query: no packages found matching $package" >&2
   exit 1
fi
cat "$STATUSES/$package"
EOF
cat > "$tmp/standin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >> "$ASKED"
EOF
printf '#!/bin/sh\nexec "$@"\n' > "$tmp/standin/sudo"
chmod +x "$tmp/standin/"*
export STATUSES=$tmp/statuses ASKED=$tmp/asked
PATH=$tmp/standin:$PATH
# PACKAGE | its status | package_installed's answer
STATUS_CASES=(
   "ok-installed|install ok installed|0"
   "held|hold ok installed|0"
   "arm64-lib:arm64|install ok installed|0"
   "never-installed|unknown ok not-installed|1"
   "purged|purge ok not-installed|1"
   "removed|deinstall ok config-files|1"
   "half-installed|install ok half-installed|1"
   "unpacked|install ok unpacked|1"
   "unknown-to-dpkg||1"
)
for entry in "${STATUS_CASES[@]}"; do
   IFS='|' read -r package status want <<<"$entry"
   [ -z "$status" ] || printf '%s' "$status" > "$STATUSES/$package"
done
for entry in "${STATUS_CASES[@]}"; do
   IFS='|' read -r package status want <<<"$entry"
   verdict=installed
   [ "$want" = 0 ] || verdict="not installed"
   expect_every_time "\"${status:-no status}\": $package is $verdict" "$want" package_installed "$package"
done
# install_missing asks apt-get for the packages not installed, and only those.
: > "$ASKED"
install_missing ok-installed never-installed held removed arm64-lib:arm64 2>/dev/null
asked=$(cat "$ASKED")
want_asked="apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT_S update
apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT_S install -y never-installed removed"
if [ "$asked" = "$want_asked" ]; then
   echo "yes: install_missing asked apt-get for never-installed and removed alone"
else
   echo "FAIL: install_missing asked: $asked"
   failed=1
fi
exit "$failed"
