#!/usr/bin/env bash
# Fuzzes the image path for SECONDS on every core this process may use (as
# many workers as the memory holds), and says what it found. Called by `./build.sh fuzz [SECONDS]` once the target is
# built.
#
#   fuzz/run.sh FUZZER OUT SECONDS
#
# The committed seeds in fuzz/corpus are read, never written: new inputs go
# to OUT/corpus, findings to OUT/findings, libFuzzer's own scratch files to
# OUT/tmp, its log to OUT/fuzz.log. Exits 0 when nothing was found; otherwise
# names each reproducer, prints the sanitizer's report on it, and exits 1.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

FUZZER=$1
OUT=$2
SECONDS_TO_RUN=$3
# Generous per-input bounds for a small, busy machine: a slow input is a
# finding only past a minute, and memory only past 2 GB (the check may take
# an image of 4096 x 4096 pixels, 64 MB at 32 bits).
INPUT_TIMEOUT=60
RSS_LIMIT_MB=2048
# The most one worker took (peak resident memory of the workers,
# /usr/bin/time -v, 4 workers for 90 s): 735 MB. The workers are as many as
# the memory holds at that each: CAR_MEMORY_MB (CI's share for the stage),
# or else all that is free now (MemAvailable).
WORKER_MB=768

# (No set -e here: the fuzzer's status is read below; each step before
# it stops the run itself.)
mkdir -p "$OUT/corpus" "$OUT/tmp" || exit 1
rm -rf "$OUT/findings" || exit 1
mkdir -p "$OUT/findings" || exit 1
# Every core this process may use: CI runs it at the lowest priority beside
# its other stages, so that it takes what they leave. But no more workers
# than the memory holds, and at least one.
jobs=$(nproc)
meminfo=$(</proc/meminfo)
memory_mb=${CAR_MEMORY_MB:-$(LC_ALL=C awk '$1 == "MemAvailable:" { print int($2 / 1024) }' <<<"$meminfo")}
by_memory=$((memory_mb / WORKER_MB))
[ "$by_memory" -ge "$jobs" ] || jobs=$((by_memory > 0 ? by_memory : 1))

echo "fuzz: $SECONDS_TO_RUN s with $jobs workers (of $(nproc) cores, $memory_mb MB of memory)" >&2
start=$SECONDS
TMPDIR=$OUT/tmp "$FUZZER" -fork="$jobs" -max_total_time="$SECONDS_TO_RUN" \
   -timeout="$INPUT_TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB" -dict=fuzz/bmp.dict \
   -artifact_prefix="$OUT/findings/" -print_final_stats=1 -print_funcs=0 \
   "$OUT/corpus" fuzz/corpus 2>&1 | tee "$OUT/fuzz.log"
status=${PIPESTATUS[0]}
elapsed=$((SECONDS - start))

# Fork mode's progress lines begin "#INPUTS:"; the last one has the total.
inputs=$(grep -o '^#[0-9]*' "$OUT/fuzz.log" | tail -1 | tr -d '#')
inputs=${inputs:-0}
echo "fuzz: ran $inputs inputs in $elapsed s ($((inputs / (elapsed > 0 ? elapsed : 1))) per second)" \
     "with $jobs workers; corpus $(find "$OUT/corpus" -type f | wc -l) files in $OUT/corpus" >&2

mapfile -t found < <(find "$OUT/findings" -type f | sort)
if [ "$status" -eq 0 ] && [ ${#found[@]} -eq 0 ]; then
   echo "fuzz: nothing found" >&2
   exit 0
fi
for f in "${found[@]}"; do
   echo "fuzz: reproducer $f ($(stat -c %s "$f") bytes); the target on it alone:" >&2
   "$FUZZER" "$f" 2>&1 | grep -v '^INFO:'
done
[ ${#found[@]} -gt 0 ] || echo "fuzz: libFuzzer ended with status $status and no reproducer" >&2
exit 1
