#!/usr/bin/env bash
# CI's scheduler (.ci/run, .ci/stages, .ci/stage, .ci/stop-run) on
# stand-in stages, in a copy of its files (a real run's build-ci/ is never
# touched):
# - all passing: CI passes, every stage named with its verdict, each stage
#   that needs another starts after that one has ended;
# - a failing, a hanging (ignoring SIGTERM, with a child in a session of its
#   own), a missing stage and one whose prerequisite fails: CI fails, names
#   each with its verdict, ends within the bound, shows only a failed log's
#   last lines, and leaves nothing running;
# - CI stopped by SIGTERM, SIGINT, SIGHUP or SIGKILL while a stage hangs:
#   every process of the run ends, within the grace.
#
#   tests/ci_run_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
root=$(cd "$1" && pwd)
BOUND_S=4       # each stage's bound in the runs that hang (CAR_CI_TIMEOUT)
GRACE_S=2       # between SIGTERM and SIGKILL (CAR_CI_GRACE_S)
# The longest CI may take past the bound: its own start (configuring the
# stages), the grace, and a busy machine. A generous bound of the test's
# own: past it, CI is taken as hung.
SLACK_S=60
# The stages CI runs, and which one each must come after.
EXPECTED=(test-dev test-sanitize test-wayland test-xorg test-trixie coverage windows-deps
          test-windows test-arm64 check-reproducible scripts fuzz)
declare -A AFTER=([test-wayland]=test-dev [test-xorg]=test-dev [test-windows]=windows-deps
                  [check-reproducible]=windows-deps)

tmp=$(mktemp -d)
token=car-ci-test-$$-$RANDOM   # in the hanging stand-ins' command lines
leftovers() { pgrep -f -- "$token" || true; }
cleanup() {
   local p
   for p in $(leftovers); do kill -KILL "$p" 2>/dev/null || true; done
   rm -rf "$tmp"
}
trap cleanup EXIT

copy=$tmp/repo
mkdir -p "$copy/tools" "$copy/.ci/stages"
cp "$root/.ci/run" "$root/.ci/stage" "$root/.ci/stop-run" "$copy/.ci/"
cp "$root/.ci/stages/CMakeLists.txt" "$copy/.ci/stages/"
cp "$root/tools/install_missing.sh" "$copy/tools/"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
yes() { echo "yes: $*"; }

# stand_ins DIR: a stand-in for every stage that notes its start and end in
# DIR/events (test-dev and windows-deps take a moment, so that what comes
# after them shows), and its command in DIR/commands.
stand_ins() {
   local dir=$1 name
   mkdir -p "$dir"
   : >"$dir/events"
   for name in "${EXPECTED[@]}"; do
      cat >"$dir/$name" <<STAND_IN
#!/usr/bin/env bash
echo "start $name \$(date +%s%N)" >>"$dir/events"
echo "$name \$*" >>"$dir/commands"
case $name in test-dev | windows-deps) sleep 2 ;; esac
echo "end $name \$(date +%s%N)" >>"$dir/events"
STAND_IN
      chmod +x "$dir/$name"
   done
}

# hangs FILE: a stand-in that ignores SIGTERM and leaves a child that does
# too, in a session of its own; both named by the token.
hangs() {
   cat >"$1" <<STAND_IN
#!/usr/bin/env bash
trap '' TERM
setsid bash -c 'exec -a $token-child sleep 300' </dev/null >/dev/null 2>&1 &
echo "the hanging stage's last words"
exec -a $token-stage sleep 300
STAND_IN
   chmod +x "$1"
}

# run_ci OUTPUT DIR: .ci/run on the stand-ins of DIR, bounded; its status.
run_ci() {
   local rc=0
   CAR_CI_STAND_INS=$2 CAR_CI_TIMEOUT=${3:-0} CAR_CI_GRACE_S=$GRACE_S \
      timeout -s KILL $((BOUND_S + SLACK_S)) "$copy/.ci/run" >"$1" 2>&1 || rc=$?
   return "$rc"
}

# verdict OUTPUT NAME: the verdict CI's summary gives the stage.
verdict() {
   sed -n "s/^\.ci\/run:   $2  *[0-9-]* s  //p" "$1"
}

# 1. Every stage passes.
dir=$tmp/good
stand_ins "$dir"
rc=0
run_ci "$tmp/good.out" "$dir" || rc=$?
[ "$rc" = 0 ] && yes "CI passes when every stage passes" ||
   { fail "CI's status $rc with every stage passing:"; cat "$tmp/good.out"; }
for name in "${EXPECTED[@]}"; do
   [ "$(verdict "$tmp/good.out" "$name")" = passed ] || fail "stage $name not run, or not passed"
done
events=$(<"$dir/events")
for name in "${!AFTER[@]}"; do
   started=$(sed -n "s/^start $name //p" <<<"$events")
   ended=$(sed -n "s/^end ${AFTER[$name]} //p" <<<"$events")
   if [ -n "$started" ] && [ -n "$ended" ] && [ "$started" -gt "$ended" ]; then
      yes "$name starts after ${AFTER[$name]} has ended"
   else
      fail "$name started before ${AFTER[$name]} ended (or one did not run)"
   fi
done

# 2. A failing (with a long log), a hanging and a missing stage, and a
# failing one that another needs.
dir=$tmp/bad
stand_ins "$dir"
printf '#!/usr/bin/env bash\nseq 5000 | sed "s/^/coverage line /"\nexit 3\n' >"$dir/coverage"
hangs "$dir/test-arm64"
rm "$dir/scripts"
printf '#!/usr/bin/env bash\nexit 1\n' >"$dir/windows-deps"
start=$SECONDS
rc=0
run_ci "$tmp/bad.out" "$dir" "$BOUND_S" || rc=$?
spent=$((SECONDS - start))
[ "$rc" != 0 ] && yes "CI fails with failing stages" || fail "CI passed with failing stages"
[ "$spent" -lt $((BOUND_S + SLACK_S)) ] && yes "CI ended in $spent s with a stage hung" ||
   fail "CI did not end within $((BOUND_S + SLACK_S)) s with a stage hung"
for want in "coverage:failed" "scripts:failed" "test-arm64:failed: ran past its bound" \
   "windows-deps:failed" "test-windows:not run: a stage it comes after did not pass" \
   "check-reproducible:not run: a stage it comes after did not pass" "test-dev:passed"; do
   name=${want%%:*}
   got=$(verdict "$tmp/bad.out" "$name")
   [ "$got" = "${want#*:}" ] && yes "$name: $got" || fail "$name: \"$got\", not \"${want#*:}\""
done
if grep -q "coverage line 5000" "$tmp/bad.out" && ! grep -q "coverage line 1$" "$tmp/bad.out"; then
   yes "a failed stage's log is shown by its last lines"
else
   fail "a failed stage's log is not cut to its last lines"
fi
grep -q "the hanging stage's last words" "$tmp/bad.out" && yes "so is the hung stage's" ||
   fail "the hung stage's log is not shown"
[ "$(grep -c '^coverage line' "$tmp/repo/build-ci/coverage.log")" = 5000 ] && yes "its whole log is kept" ||
   fail "the failed stage's whole log is not in build-ci/"
[ -z "$(leftovers)" ] && yes "the hung stage left nothing running" ||
   fail "the hung stage's processes still run: $(leftovers)"

# 3. CI stopped while a stage hangs.
dir=$tmp/stop
stand_ins "$dir"
hangs "$dir/test-sanitize"
for signal in TERM INT HUP KILL; do
   rc=0
   # (With job control: a background command without it ignores SIGINT.)
   set -m
   CAR_CI_STAND_INS=$dir CAR_CI_GRACE_S=$GRACE_S "$copy/.ci/run" >"$tmp/stop.$signal.out" 2>&1 &
   ci=$!
   set +m
   waited=0
   until [ "$(leftovers | wc -l)" -ge 2 ]; do
      sleep 0.2
      waited=$((waited + 1))
      [ "$waited" -lt $((SLACK_S * 5)) ] || break
   done
   kill -"$signal" "$ci"
   { wait "$ci"; } 2>/dev/null || rc=$?
   waited=0
   while [ -n "$(leftovers)" ] && [ "$waited" -lt $((GRACE_S + SLACK_S)) ]; do
      sleep 1
      waited=$((waited + 1))
   done
   if [ -z "$(leftovers)" ]; then
      yes "SIG$signal ends every process of the run (status $rc)"
   else
      fail "after SIG$signal, processes of the run still run: $(leftovers)"
   fi
   [ "$signal" = KILL ] || [ "$rc" != 0 ] || fail "CI stopped by SIG$signal exits 0"
   : >"$dir/events"
done
exit "$failed"
