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
exit "$failed"
