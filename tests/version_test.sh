#!/usr/bin/env bash
# The one version, project(VERSION) in CMakeLists.txt, is the one that
# NEWS.md's latest entry, the Debian changelog's latest entry and the
# source tarball's name (tools/source_tarball.sh) give. The package's and
# the manual page's versions are written from it by CMake.
#
#   tests/version_test.sh SOURCE_DIR VERSION
set -u
root=$1
version=$2
source "$root/tools/source_tarball.sh"
failed=0
# expect WHAT FOUND
expect() {
   if [ "$2" = "$version" ]; then
      echo "yes: $1 is $version"
   else
      echo "FAIL: $1 is '$2', project(VERSION) is $version"
      failed=1
   fi
}
expect "NEWS.md's latest entry" "$(sed -n '/^## car /{s/^## car \([^ ]*\).*/\1/p;q}' "$root/NEWS.md")"
# The Debian changelog's version is this one and the package's revision.
expect "install/changelog's latest entry" "$(sed -n '1s/^car (\([^)]*\)-[^)-]*).*/\1/p' "$root/install/changelog")"
expect "the source tarball's version" "$(project_version "$root")"
exit $failed
