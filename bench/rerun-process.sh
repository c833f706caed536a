#!/bin/bash
# A rerun with nothing new as a user starts it: a saved project over LOG,
# `krvx64 "/project:Bench"` once, then again over the unchanged log in
# fresh processes (start-up, configuration, database open, the report stamp
# and the exit included). Prints the first run's wall, CPU and peak, the
# medians of the reruns, and the rerun as a share of the first run.
# With two builds the reruns alternate between them (each over its own
# project and database) and the medians of the paired differences follow.
#
# Usage: bench/rerun-process.sh BIN_A [BIN_B] LOG [--rounds N]
#   BIN_A, BIN_B  bin folders of builds (krvx64 and its Template folder);
#                 krvx_benchproject is taken from BIN/../bench/
#   LOG           the log (bench/krvx_genlog writes one)
#   --rounds N    reruns per build; default 21
# Outputs go to $KRVX_COMPARE_DIR/rerun (default /tmp/krvx-compare/rerun).
set -euo pipefail

usage() { sed -n '2,17p' "$0" >&2; exit 2; }
bins=()
log=
rounds=21
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        -*) usage ;;
        *) if [ -d "$1" ]; then bins+=("$(cd "$1" && pwd)"); else log=$(realpath "$1"); fi ;;
    esac
    shift
done
[ ${#bins[@]} -ge 1 ] && [ ${#bins[@]} -le 2 ] && [ -s "$log" ] || usage
sides=(A B)
work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/rerun
mkdir -p "$work"
times=$work/times.txt
: >"$times"

# One run of side i: appends "side kind wall cpu peak-MiB".
run() {
    local i=$1 kind=$2 side=${sides[$1]} bin=${bins[$1]}
    local TIMEFORMAT="%3R %3U %3S" t
    t=$( { time XDG_DATA_HOME=$work/home-$side XDG_CONFIG_HOME=$work/home-$side QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "%M" -o "$work/$side.peak" "$bin/krvx64" "/project:Bench" >"$work/$side.out" 2>&1; } 2>&1 ) ||
        { echo "rerun-process: $side failed, see $work/$side.out" >&2; exit 1; }
    echo "$side $kind $t $(cat "$work/$side.peak")" |
        awk '{printf "%s %s %.3f %.3f %.1f\n", $1, $2, $3, $4 + $5, $6 / 1024}' >>"$times"
}

for i in "${!bins[@]}"; do
    side=${sides[$i]} bin=${bins[$i]}
    tool=$bin/../bench/krvx_benchproject
    [ -x "$bin/krvx64" ] && [ -x "$tool" ] || { echo "rerun-process: no krvx64 or $tool" >&2; exit 2; }
    rm -rf "$work/home-$side" "$work/out-$side"
    mkdir -p "$work/home-$side"
    XDG_DATA_HOME=$work/home-$side XDG_CONFIG_HOME=$work/home-$side "$tool" Bench "$log" "$work/out-$side"
    run "$i" first
done
# Alternating order: the order effect cancels out in the pairs.
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) = 1 ]; then order=$(seq 0 $((${#bins[@]} - 1))); else order=$(seq $((${#bins[@]} - 1)) -1 0); fi
    for i in $order; do run "$i" rerun; done
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
col() { awk -v s="$1" -v k="$2" -v c="$3" '$1==s && $2==k {print $c}' "$times"; }
for i in "${!bins[@]}"; do
    side=${sides[$i]}
    fw=$(col "$side" first 3) fc=$(col "$side" first 4) fp=$(col "$side" first 5)
    rw=$(col "$side" rerun 3 | median) rc=$(col "$side" rerun 4 | median) rp=$(col "$side" rerun 5 | median)
    printf '%s  first %.3f s (CPU %.3f s, %.1f MiB)  rerun median %.3f s (CPU %.3f s, %.1f MiB)  = %.1f%% wall, %.1f%% CPU\n' \
        "$side" "$fw" "$fc" "$fp" "$rw" "$rc" "$rp" "$(echo "100 * $rw / $fw" | bc -l)" "$(echo "100 * $rc / $fc" | bc -l)"
done
if [ ${#bins[@]} = 2 ]; then
    wall=$(paste <(col A rerun 3) <(col B rerun 3) | awk '{print $2 - $1}' | median)
    cpu=$(paste <(col A rerun 4) <(col B rerun 4) | awk '{print $2 - $1}' | median)
    printf 'paired rerun B - A: median %+.4f s wall, %+.4f s CPU over %d rounds\n' "$wall" "$cpu" "$rounds"
fi
