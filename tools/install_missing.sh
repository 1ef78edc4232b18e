# shellcheck shell=bash
# Sourced by .ci/run, build.sh, cross/build.sh, windows/build.sh and tools/:
# runs apt-get, waiting for another apt or dpkg run to finish rather than
# failing, and installs the Debian packages named that are not installed
# yet, as root or through sudo. apt and dpkg run in the C locale: their
# output is read here.
#
#   apt_get ARGUMENTS...
#   install_missing PACKAGE...
#   missing_packages ARRAY PACKAGE[:ARCH]...
#                                         the packages named that are not
#                                         installed, into the array ARRAY
#   package_installed PACKAGE[:ARCH]      true when it is installed
#   package_for_all_architectures PACKAGE true when its candidate version
#                                         is "Architecture: all"; status 2
#                                         when apt-cache cannot tell
#
# No tool's output is read through a pipe into a reader that may stop
# early (grep -q): under pipefail the writer's SIGPIPE would make the
# answer false at random. Each output is taken whole first.

APT_LOCK_WAIT_S=600    # how long another apt run (say the machine's own updates) may hold apt
APT_LOCK_RETRY_S=5

# The command prefix that runs apt as root: nothing for root, else sudo.
as_root() {
   if [ "$(id -u)" = 0 ]; then
      "$@"
   elif command -v sudo >/dev/null; then
      sudo "$@"
   else
      echo "$0: need root or sudo to run: $*" >&2
      return 1
   fi
}

# apt waits for dpkg's lock itself (DPkg::Lock::Timeout), but not for the
# package lists' lock (update) or the download cache's lock (install): when
# one of those is held, the whole command is tried again, within the same
# bound. Any other failure is returned at once.
apt_get() {
   local waited=0 rc errors
   errors=$(mktemp) || { echo "$0: cannot make a temporary file in ${TMPDIR:-/tmp} (TMPDIR)" >&2; return 1; }
   while :; do
      rc=0
      as_root env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT_S" "$@" 2>"$errors" || rc=$?
      cat "$errors" >&2
      if [ "$rc" = 0 ] || ! grep -q "Could not get lock" "$errors" ||
         [ "$waited" -ge "$APT_LOCK_WAIT_S" ]; then
         rm -f "$errors"
         return "$rc"
      fi
      echo "$0: apt is in use by another process; trying again in $APT_LOCK_RETRY_S s" >&2
      sleep "$APT_LOCK_RETRY_S"
      waited=$((waited + APT_LOCK_RETRY_S))
   done
}

# dpkg's status is "WANT ok STATE": only the state "installed" is (a
# package never installed is "unknown ok not-installed", a removed one
# "deinstall ok config-files").
package_installed() {
   local status
   status=$(LC_ALL=C dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
   [[ $status == *" ok installed" ]]
}

# A failing apt-cache is no answer: status 2, not the 1 of "not for all".
package_for_all_architectures() {
   local record
   record=$(LC_ALL=C apt-cache show --no-all-versions "$1") || return 2
   grep -qx "Architecture: all" <<<"$record"
}

missing_packages() {
   local -n into=$1
   local p
   shift
   into=()
   for p in "$@"; do
      package_installed "$p" || into+=("$p")
   done
}

install_missing() {
   local missing=()
   missing_packages missing "$@"
   [ ${#missing[@]} -eq 0 ] && return
   echo "$0: installing ${missing[*]}" >&2
   local start=$SECONDS
   # The recommended packages come too: Wine's X11 driver loads several X
   # libraries that Wine only recommends.
   apt_get update
   DEBIAN_FRONTEND=noninteractive apt_get install -y "${missing[@]}"
   echo "$0: packages installed in $((SECONDS - start)) s" >&2
}
