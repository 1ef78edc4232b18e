#!/bin/sh
# The Windows program's resources, as wrestool (icoutils) lists and extracts
# them: the icon group named allegro_icon (which the library's window class
# loads) with the car at 16, 32, 48 and 256 pixels; the version information,
# every version in it the project's one; and the application manifest.
#
#   tests/exe_resources_test.sh CAR_EXE VERSION LICENSE
set -u
# wrestool's and icotool's words are read: in the C locale.
LC_ALL=C
export LC_ALL
exe=$1
version=$2
license=$3
failed=0
expect() {   # expect WHAT PATTERN TEXT
   if grep -Eq -- "$2" <<EOF
$3
EOF
   then
      echo "yes: $1"
   else
      echo "FAIL: $1 (no match for $2)"
      failed=1
   fi
}
expect_equal() {   # expect_equal WHAT WANTED GOT
   if [ "$2" = "$3" ]; then
      echo "yes: $1 is $2"
   else
      echo "FAIL: $1 is \"$3\", not \"$2\""
      failed=1
   fi
}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

listing=$(wrestool -l "$exe") || exit 1
printf '%s\n' "$listing"
expect "an icon group named allegro_icon" "--type=14 --name='ALLEGRO_ICON'" "$listing"
expect "version information" "--type=16 " "$listing"
expect "an application manifest for the process" "--type=24 --name=1 " "$listing"

# The icon file wrestool rebuilds from the group: its images' sizes.
wrestool -x --type=14 --name=ALLEGRO_ICON -o "$tmp/car.ico" "$exe"
sizes=$(icotool -l "$tmp/car.ico" 2>&1 | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32.*/\1/p' | tr '\n' ' ')
expect_equal "the icon's sizes (32-bit colour)" "16 32 48 256 " "$sizes"

# Each string of the version information is followed by its value (UTF-16
# text, read by strings; the fields' lengths between them show up as short
# lines of their own).
wrestool -x --raw --type=16 -o "$tmp/version" "$exe"
strings -el -n 1 "$tmp/version" > "$tmp/strings"
value() { sed -n "/^$1\$/{n;p;q}" "$tmp/strings"; }
expect_equal "FileVersion" "$version" "$(value FileVersion)"
expect_equal "ProductVersion" "$version" "$(value ProductVersion)"
expect_equal "ProductName" "car" "$(value ProductName)"
expect "FileDescription" "." "$(value FileDescription)"
expect "LegalCopyright: LICENSE's copyright line and the MIT licence" \
   "^$(grep -m1 '^Copyright ' "$license" | sed 's/[][().*^$]/\\&/g')\..*MIT License" "$(value LegalCopyright)"
# The binary versions (VS_FIXEDFILEINFO, after its signature): file and
# product, each as two 32-bit words of two 16-bit numbers.
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
patch=${rest#*.}
numbers=$(printf '%08x %08x' $((major << 16 | minor)) $((patch << 16)))
fixed=$(od -An -tx4 -v "$tmp/version" | tr -s ' \n' '  ' | sed -n 's/.* feef04bd [0-9a-f]* \([0-9a-f]* [0-9a-f]*\) \([0-9a-f]* [0-9a-f]*\) .*/\1 \2/p')
expect_equal "the binary file and product versions" "$numbers $numbers" "$fixed"

wrestool -x --raw --type=24 --name=1 -o "$tmp/manifest" "$exe"
manifest=$(cat "$tmp/manifest")
expect "the manifest's version" "<assemblyIdentity [^>]*version=\"$version.0\"" "$manifest"
expect "run with the user's own rights" '<requestedExecutionLevel level="asInvoker"' "$manifest"
expect "made for Windows 10 and 11" '<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>' "$manifest"
expect "aware of each monitor's DPI (Windows 10 1703 and later)" '<dpiAwareness [^>]*>PerMonitorV2' "$manifest"
expect "aware of each monitor's DPI (older Windows)" '<dpiAware [^>]*>true/pm<' "$manifest"
exit $failed
