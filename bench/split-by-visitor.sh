#!/usr/bin/env bash
# The ceiling of counting a log in several threads that each own their
# visitors: the log is split by client address (the first field, hashed)
# into N parts, and the analysis alone (bench_analyze, a fresh database,
# no report) of the whole log is timed against the N parts analysed side
# by side, in interleaved rounds. Prints the whole's analysis time, the
# slowest part's (what N shards would take before any merging) and the
# sum of the parts' counting-thread CPU times against the whole's (what
# the shards cost in all).
#
#   bench/split-by-visitor.sh LOG [--parts N] [--rounds R] [--build DIR]
#
#   LOG         a combined log (bench/krvx_genlog writes one)
#   --parts N   parts (default 4)
#   --rounds R  rounds of (whole, parts); default 3
#   --build DIR a build with bench/bench_analyze (default build-bench)
#
# The parts go to $KRVX_COMPARE_DIR/split (default /tmp/krvx-compare).
# Use on a quiet machine with at least N free cores.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '2,19p' "$0" >&2; exit 2; }
log=$(realpath "$1"); shift
parts=4 rounds=3 build=$here/build-bench
while [ $# -gt 0 ]; do
    case $1 in
        --parts) parts=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --build) build=$2; shift ;;
        *) echo "split-by-visitor: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
bench=$build/bench/bench_analyze
[ -x "$bench" ] || { echo "split-by-visitor: no $bench (configure with -DBUILD_BENCH=ON)" >&2; exit 2; }
[ -s "$log" ] || { echo "split-by-visitor: no log $log" >&2; exit 2; }

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/split
rm -rf "$work"
mkdir -p "$work"
# A string hash of the first field, so that host names split as well.
awk -v n="$parts" -v dir="$work" '
    BEGIN { for (i = 1; i < 256; ++i) ord[sprintf("%c", i)] = i }
    {
        h = 0
        for (i = 1; i <= length($1); ++i) h = (h * 31 + ord[substr($1, i, 1)]) % 1000003
        print > (dir "/part" (h % n) ".log")
    }' "$log"

# One analysis: prints "wall_ms cpu_ms" of the counting run (bench_analyze's
# manual time and its main thread's CPU time).
analyze() {
    KRVX_BENCH_LOG=$1 "$bench" --benchmark_filter=BM_AnalyzeFreshDatabase --benchmark_min_time=0.001 2>/dev/null |
        awk '/BM_AnalyzeFreshDatabase/ { for (i = 1; i < NF; ++i) if ($(i + 1) == "ms") v[++k] = $i }
             END { print v[1], v[2] }'
}

results=$work/results.txt
: >"$results"
for r in $(seq 1 "$rounds"); do
    echo "whole $(analyze "$log")" >>"$results"
    for p in $(seq 0 $((parts - 1))); do
        analyze "$work/part$p.log" >"$work/part$p.time" &
    done
    wait
    cat "$work"/part*.time | awk '{ if ($1 > w) w = $1; c += $2 } END { print "parts", w, c }' >>"$results"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
col() { awk -v s="$1" -v c="$2" '$1==s {print $c}' "$results" | median; }
echo "log: $log, $parts parts ($(wc -l <"$work/part0.log") lines in the first), $rounds rounds, medians:"
printf 'whole: analysis %s ms, counting thread CPU %s ms\n' "$(col whole 2)" "$(col whole 3)"
printf 'parts side by side: slowest %s ms, counting threads CPU %s ms in all\n' "$(col parts 2)" "$(col parts 3)"
