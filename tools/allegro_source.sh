# shellcheck shell=bash
# Sourced by windows/build.sh and build.sh: the upstream Allegro 4.4 source
# tarball, taken from Debian's source package allegro4.4 through a private apt
# source list (the machine's own apt sources are left alone), checked against
# its SHA-256 and kept in one cache inside the clone, so that it is fetched
# once for the Windows build and the fuzz build alike.
#
#   fetch_allegro_source   fetches it unless the cache holds it already
#   ALLEGRO_SOURCE         the cached tarball's path

ALLEGRO_VERSION=4.4.3.1
ALLEGRO_TARBALL=allegro4.4_${ALLEGRO_VERSION}.orig.tar.gz
ALLEGRO_SHA256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4
ALLEGRO_CACHE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-windows/deps
ALLEGRO_SOURCE=$ALLEGRO_CACHE/$ALLEGRO_TARBALL

# The machine's Debian entries as deb-src entries, in a private apt set-up
# under $1, so that `apt-get source` finds the source package.
private_apt_sources() {
   local dir=$1
   mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
   : > "$dir/sources.list"
   if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
         > "$dir/sources.list.d/debian-src.sources"
   fi
   if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list > "$dir/sources.list"
   fi
}

allegro_source_ok() {
   [ -f "$ALLEGRO_SOURCE" ] && echo "$ALLEGRO_SHA256  $ALLEGRO_SOURCE" | sha256sum --check --status
}

# One fetch at a time (CI's stages run side by side): another waits for
# the lock, then finds the tarball there.
fetch_allegro_source() {
   mkdir -p "$ALLEGRO_CACHE"
   local lock
   exec {lock}>"$ALLEGRO_CACHE/fetch.lock"
   flock "$lock"
   if ! allegro_source_ok; then
      fetch_allegro_source_now
   fi
   exec {lock}>&-
}

fetch_allegro_source_now() {
   local apt=$ALLEGRO_CACHE/apt start=$SECONDS
   rm -rf "$apt"
   private_apt_sources "$apt"
   local opts=(-o "Dir::Etc::SourceList=$apt/sources.list"
               -o "Dir::Etc::SourceParts=$apt/sources.list.d"
               -o "Dir::State::Lists=$apt/lists"
               -o "Dir::Cache=$apt/cache"
               -o "APT::Sandbox::User=root")
   echo "$0: fetching the Allegro $ALLEGRO_VERSION source (Debian source package allegro4.4)" >&2
   apt-get "${opts[@]}" -qq update
   # Only the upstream tarball is needed; the Debian part may be missing
   # from the mirror, so a failure of the whole download is not fatal here.
   (cd "$ALLEGRO_CACHE" && apt-get "${opts[@]}" source --download-only allegro4.4 >/dev/null 2>&1) || true
   rm -rf "$apt"
   allegro_source_ok || { echo "$0: $ALLEGRO_TARBALL missing or its SHA-256 is wrong" >&2; exit 1; }
   echo "$0: Allegro source fetched in $((SECONDS - start)) s" >&2
}
