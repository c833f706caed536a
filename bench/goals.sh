#!/usr/bin/env bash
# The speed goals in one run: bench/compare-analog.sh on each log size of
# the goals (1,000 and 100,000 lines in 9 rounds, 1,000,000 lines with all
# cores in 5 and on one core in 3, 10,000,000 lines over 300 days in 2) and
# bench/many-keys.sh (9 rounds), then one table of the medians: krvx64's
# wall time, CPU time and peak, the faster peer's wall time, the ratio and
# the goal. Takes about three minutes on an 8-core machine.
#
#   bench/goals.sh [--build DIR]
#
#   --build DIR  the Release build for both scripts (default build-bench,
#                built as compare-analog.sh builds it when missing)
#
# Each script's own output goes to $KRVX_COMPARE_DIR/goals (default
# /tmp/krvx-compare/goals). Use on a quiet machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$(cd "$2" && pwd); shift ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "goals: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
out=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/goals
mkdir -p "$out"

# A median from compare-analog.sh's summary: file, program, field (3 the
# wall time, 6 the CPU time, 10 the peak in MiB).
field() { awk -v p="$2" -v f="$3" '/^-- medians/ {m=1} m && $1==p {print $f; exit}' "$1"; }

rows=()
size() {  # label, goal, output name, compare-analog arguments...
    local label=$1 goal=$2 name=$3; shift 3
    echo "goals: $label" >&2
    "$here/bench/compare-analog.sh" --build "$build" "$@" >"$out/$name.txt" 2>&1 ||
        { echo "goals: compare-analog.sh $* failed, see $out/$name.txt" >&2; exit 1; }
    local f=$out/$name.txt kw kc kr aw ww peer pw
    kw=$(field "$f" krvx64 3); kc=$(field "$f" krvx64 6); kr=$(field "$f" krvx64 10)
    aw=$(field "$f" analog 3); ww=$(field "$f" webalizer 3)
    peer=analog pw=$aw
    if [ -z "$aw" ] || { [ -n "$ww" ] && [ "$(echo "$ww < $aw" | bc)" = 1 ]; }; then peer=webalizer pw=$ww; fi
    local ratio=-
    [ -n "$pw" ] && ratio=$(printf '%.2f' "$(echo "$kw / $pw" | bc -l)")
    rows+=("| $label | $kw s / $kc s / $kr MiB | $peer $pw s | $ratio | $goal |")
}
size "1,000 lines, 30 days (9 rounds)" 1 small --lines 1000 --rounds 9
size "100,000 lines (9 rounds)" 1 medium --lines 100000 --rounds 9
size "1,000,000 lines, all cores (5 rounds)" "0.35; 100 MB" large --lines 1000000 --rounds 5
size "1,000,000 lines, one core (3 rounds)" 0.9 one-core --lines 1000000 --rounds 3 --threads 1
size "10,000,000 lines, 300 days (2 rounds)" "0.3; 300 MB" big --big --rounds 2

echo "goals: many-keys" >&2
"$here/bench/many-keys.sh" "$build/bin" --rounds 9 >"$out/many-keys.txt" 2>&1 ||
    { echo "goals: many-keys.sh failed, see $out/many-keys.txt" >&2; exit 1; }

echo "| log | krvx64 wall / CPU / peak | faster peer | krvx64 / peer | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "A day of 1,000,000 lines with ~1,000,000 distinct URLs against one of 1,000 (goal 2):"
cat "$out/many-keys.txt"
