#!/usr/bin/env bash
# Every test CI is meant to run, it runs: each CTest label defined in the
# CMake files, and each test preset of CMakePresets.json, is run whole by
# some ctest command of a verb that one of CI's stages runs. The stages'
# commands come from .ci/run itself on stand-ins (the verbs of
# tools/test-release.sh count too); each verb's ctest commands from its
# branch in build.sh, the build.sh functions it calls, and the scripts it
# hands over to (windows/, cross/). A ctest command that also filters by
# name (-R, -E, a preset's name filter) or by arguments not written out
# runs a label only in part, and does not count. Fails naming each label
# or preset that no stage runs.
#
#   tests/ci_labels_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
root=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The labels: LABELS NAME in every CMake file of the tests and the fuzz target.
cmake_files=$(find "$root/tests" "$root/fuzz" -name CMakeLists.txt)
mapfile -t files <<<"$cmake_files"
found=$(grep -ohE 'LABELS +[A-Za-z0-9_]+' "${files[@]}" | awk '{ print $2 }' | sort -u)
mapfile -t labels <<<"$found"

# The labels of the builds that the presets configure as they are: those of
# tests/CMakeLists.txt outside its block for the Windows program under
# Wine (the fuzz target's are in the sanitize build alone). A ctest command
# that only leaves labels out runs these, not the others.
found=$(awk '/^ *if\(CAR_WINDOWS_EXE\)/ { wine = 1 } wine && /^ *if\(/ { depth++ }
             wine && /^ *endif\(/ { if (--depth == 0) wine = 0 }
             !wine { while (match($0, /LABELS +[A-Za-z0-9_]+/)) {
                        split(substr($0, RSTART, RLENGTH), w, / +/); print w[2]
                        $0 = substr($0, RSTART + RLENGTH) } }' "$root/tests/CMakeLists.txt" | sort -u)
plain_labels=" $(paste -sd' ' <<<"$found") "

# The test presets: name, label include and exclude, name include and exclude.
cat >"$tmp/presets.cmake" <<'CMAKE'
file(READ "${PRESETS}" json)
string(JSON count LENGTH "${json}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" testPresets ${i} name)
  set(fields "")
  foreach(path "include;label" "exclude;label" "include;name" "exclude;name")
    string(JSON value ERROR_VARIABLE missing GET "${json}" testPresets ${i} filter ${path})
    if(missing)
      set(value "")
    endif()
    string(APPEND fields "\t${value}")
  endforeach()
  message("${name}${fields}")
endforeach()
CMAKE
presets=$(cmake -DPRESETS="$root/CMakePresets.json" -P "$tmp/presets.cmake" 2>&1)

# The stages' commands, from .ci/run on stand-ins that note them.
mkdir -p "$tmp/repo/.ci/stages" "$tmp/repo/tools" "$tmp/stand-ins"
cp "$root/.ci/run" "$root/.ci/stage" "$root/.ci/stop-run" "$tmp/repo/.ci/"
cp "$root/.ci/stages/CMakeLists.txt" "$tmp/repo/.ci/stages/"
cp "$root/tools/install_missing.sh" "$tmp/repo/tools/"
cmake -S "$tmp/repo/.ci/stages" -B "$tmp/stages" -DCAR_SOURCE_DIR="$tmp/repo" \
   -DCAR_CI_LOGS="$tmp" >/dev/null
listing=$(ctest --test-dir "$tmp/stages" -N)
for name in $(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listing"); do
   printf '#!/bin/sh\necho "$*" >>%s/commands\n' "$tmp" >"$tmp/stand-ins/$name"
   chmod +x "$tmp/stand-ins/$name"
done
CAR_CI_STAND_INS=$tmp/stand-ins timeout 120 "$tmp/repo/.ci/run" >"$tmp/ci.out" 2>&1 ||
   { cat "$tmp/ci.out"; echo "FAIL: .ci/run on stand-ins failed"; exit 1; }
# ./build.sh VERB ..., and tools/test-release.sh RELEASE VERB...
verbs=$(awk '{
      for (i = 1; i <= NF; i++) {
         if ($i == "./build.sh") print $(i + 1)
         if ($i == "tools/test-release.sh") for (j = i + 2; j <= NF; j++) print $j
      } }' "$tmp/commands" | sort -u)
echo "CI's verbs: $(paste -sd' ' <<<"$verbs")"

# The text a verb runs: its branch in the script's case (build.sh's), the
# functions of that script it calls (and those they call), then the same
# for the verb of windows/build.sh or cross/build.sh it hands over to, and
# every other script of windows/, cross/ or tools/ it names, whole.
# (Comment lines left out: they name scripts and verbs too.)
code() { grep -v '^[[:space:]]*#' "$root/$1" || true; }
verb_text() {   # verb_text SCRIPT VERB
   local script text more f functions seen=" " next
   script=$(code "$1")
   functions=$(sed -n 's/^\([a-z_]*\)() {$/\1/p' <<<"$script")
   text=$(awk -v verb="$2" '
      /^[a-z0-9 |-]+\)$/ { n = split(substr($0, 1, length($0) - 1), p, / *\| */); on = 0
                            for (i = 1; i <= n; i++) if (p[i] == verb) on = 1 }
      on { print } on && /;;$/ { on = 0 }' <<<"$script")
   more=1
   while [ "$more" = 1 ]; do
      more=0
      for f in $functions; do
         if [[ $seen != *" $f "* ]] && grep -qw -- "$f" <<<"$text"; then
            seen+="$f "
            text+=$'\n'$(awk -v f="$f" '$0 == f "() {" { on = 1 } on { print } on && /^}$/ { exit }' <<<"$script")
            more=1
         fi
      done
   done
   next=$(grep -oE '(windows|cross)/build\.sh [a-z0-9_-]+' <<<"$text" || true)
   while read -r f verb; do
      [ -z "$f" ] || text+=$'\n'$(verb_text "$f" "$verb")
   done <<<"$next"
   next=$(grep -oE '(windows|cross|tools)/[a-z0-9_-]+\.sh' <<<"$text" | grep -v '/build\.sh$' | sort -u || true)
   for f in $next; do
      [ ! -f "$root/$f" ] || text+=$'\n'$(code "$f")
   done
   printf '%s\n' "$text"
}

# ctest_lines TEXT: each ctest command (after any VAR=VALUE), continuation
# lines joined.
ctest_lines() { sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$1" | grep -E '^\s*(exec )?([A-Za-z_][A-Za-z0-9_]*=[^ ]* +)*ctest ' || true; }

# runs_whole LINE LABEL: true when the ctest command LINE runs every test of
# the label.
runs_whole() {
   local line=$1 label=$2 words=() i include="" exclude="" preset="" p_include=""
   read -ra words <<<"$line"
   for ((i = 0; i < ${#words[@]}; i++)); do
      case "${words[i]}" in
      -L) include=${words[i + 1]} ;;
      -LE) exclude=${words[i + 1]} ;;
      --preset) preset=${words[i + 1]} ;;
      -R | -E | *'"${'*) return 1 ;;
      esac
   done
   include=${include//\'/} exclude=${exclude//\'/}
   if [ -n "$preset" ]; then
      local fields
      fields=$(awk -F'\t' -v p="$preset" '$1 == p' <<<"$presets")
      local p_exclude n_include n_exclude
      IFS=$'\t' read -r _ p_include p_exclude n_include n_exclude <<<"$fields"
      [ -z "$n_include$n_exclude" ] || return 1
      [ -z "$p_include" ] || [[ $label =~ $p_include ]] || return 1
      [ -z "$p_exclude" ] || ! [[ $label =~ $p_exclude ]] || return 1
   fi
   # Named, or left in by a command of a preset's plain build.
   if [ -z "$include$p_include" ]; then [[ $plain_labels == *" $label "* ]] || return 1; fi
   [ -z "$include" ] || [[ $label =~ $include ]] || return 1
   [ -z "$exclude" ] || ! [[ $label =~ $exclude ]] || return 1
}

all_lines=
for verb in $verbs; do
   all_lines+=$(ctest_lines "$(verb_text build.sh "$verb")")$'\n'
done
failed=0
for label in "${labels[@]}"; do
   whole=0
   while IFS= read -r line; do
      [ -n "$line" ] && runs_whole "$line" "$label" && whole=1 && break
   done <<<"$all_lines"
   if [ "$whole" = 1 ]; then
      echo "yes: label $label is run by CI"
   else
      echo "FAIL: no stage of CI runs all of label $label"
      failed=1
   fi
done
while IFS=$'\t' read -r preset _; do
   if grep -qE -- "--preset +$preset( |\$)" <<<"$all_lines"; then
      echo "yes: test preset $preset is run by CI"
   else
      echo "FAIL: no stage of CI runs the test preset $preset"
      failed=1
   fi
done <<<"$presets"
exit "$failed"
