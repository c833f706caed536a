#!/bin/bash
# Two builds of krvx64 on one log, the whole batch job ("/logfile:" run),
# in interleaved rounds (A then B, then B then A): prints each build's
# median wall and CPU time, its five fastest wall times and the medians of
# the paired differences (B minus A), to the millisecond.
#
# On a shared machine one run, or the median of a few, moves by 20% from
# minute to minute; a change of a few percent shows only in the paired
# differences of many rounds. The order of the two alternates from round
# to round; comparing a build with itself shows what remains.
#
# Usage: bench/compare-builds.sh BIN_A BIN_B LOG [--rounds N] [--threads N]
#   BIN_A, BIN_B  bin folders of two builds (each with krvx64 and its
#                 Template folder)
#   LOG           the log (bench/krvx_genlog writes one)
#   --rounds N    rounds of (A, B); default 21
#   --threads N   KRVX_THREADS for both (default: all cores)
# Outputs go to $KRVX_COMPARE_DIR/builds (default /tmp/krvx-compare/builds).
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,17p' "$0" >&2; exit 2; }
bin_a=$(cd "$1" && pwd); bin_b=$(cd "$2" && pwd); log=$(realpath "$3"); shift 3
rounds=21
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        --threads) export KRVX_THREADS=$2; shift ;;
        *) echo "compare-builds: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
for bin in "$bin_a" "$bin_b"; do
    [ -x "$bin/krvx64" ] || { echo "compare-builds: no krvx64 in $bin" >&2; exit 2; }
done
[ -s "$log" ] || { echo "compare-builds: no log $log" >&2; exit 2; }

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/builds
mkdir -p "$work"
times=$work/times.txt
: >"$times"
# One run of side: appends "side wall cpu" (seconds, to the millisecond).
run() {
    local side=$1 bin=$bin_a
    [ "$side" = B ] && bin=$bin_b
    rm -rf "$work/out-$side" "$work/home-$side"
    mkdir -p "$work/home-$side"
    local TIMEFORMAT="%3R %3U %3S" t
    t=$( { time XDG_DATA_HOME=$work/home-$side XDG_CONFIG_HOME=$work/home-$side QT_QPA_PLATFORM=offscreen \
        "$bin/krvx64" "/logfile:$log" "/output:$work/out-$side" >"$work/$side.out" 2>&1; } 2>&1 ) ||
        { echo "compare-builds: $side failed, see $work/$side.out" >&2; exit 1; }
    echo "$side $t" | awk '{printf "%s %.3f %.3f\n", $1, $2, $3 + $4}' >>"$times"
}
# A then B, then B then A: the order effect cancels out in the pairs.
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) = 1 ]; then run A; run B; else run B; run A; fi
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
col() { awk -v s="$1" -v c="$2" '$1==s {print $c}' "$times"; }
for side in A B; do
    printf '%s  median %.3f s (CPU %.3f s)  fastest %s\n' "$side" "$(col $side 2 | median)" "$(col $side 3 | median)" \
        "$(col $side 2 | sort -n | head -5 | tr '\n' ' ')"
done
wall=$(paste <(col A 2) <(col B 2) | awk '{print $2 - $1}' | median)
cpu=$(paste <(col A 3) <(col B 3) | awk '{print $2 - $1}' | median)
printf 'paired B - A: median %+.3f s wall, %+.3f s CPU over %d rounds\n' "$wall" "$cpu" "$rounds"
