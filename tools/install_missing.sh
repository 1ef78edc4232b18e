# Sourced by build.sh and windows/build.sh: installs the Debian packages
# named that are not installed yet, as root or through sudo.
#
#   install_missing PACKAGE...

install_missing() {
   local missing=() p
   for p in "$@"; do
      dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
   done
   [ ${#missing[@]} -eq 0 ] && return
   local sudo=()
   if [ "$(id -u)" != 0 ]; then
      command -v sudo >/dev/null || { echo "$0: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
      sudo=(sudo)
   fi
   echo "$0: installing ${missing[*]}" >&2
   local start=$SECONDS
   # Waits for another apt or dpkg run to finish rather than failing. The
   # recommended packages come too: Wine's X11 driver loads several X
   # libraries that Wine only recommends.
   "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
   DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
   echo "$0: packages installed in $((SECONDS - start)) s" >&2
}
