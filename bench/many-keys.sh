#!/usr/bin/env bash
# What a day with about a million distinct URLs costs against a day with a
# thousand: two logs of 1,000,000 lines in one day and 50,000 visitors
# (krvx_genlog LOG 1000000 1 50000 URLS), the whole batch job ("/logfile:"
# run) of each in alternating rounds, the medians of each day's wall time
# and of the rounds' ratios (the million's time over the thousand's). Both
# days of a round run back to back, so a ratio holds while the machine's
# speed moves between rounds.
#
#   bench/many-keys.sh BIN [--rounds N]
#
#   BIN         a bin folder with krvx64 (and its Template folder)
#   --rounds N  rounds of both days; default 9
#
# The logs are written once into $KRVX_COMPARE_DIR (default
# /tmp/krvx-compare) as day-1k.log and day-1m.log, with krvx_genlog from
# the bench build (build-bench/bench) or the PATH.
set -euo pipefail

[ $# -ge 1 ] || { sed -n '2,17p' "$0" >&2; exit 2; }
bin=$(cd "$1" && pwd); shift
rounds=9
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        *) echo "many-keys: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$bin/krvx64" ] || { echo "many-keys: no krvx64 in $bin" >&2; exit 2; }
dir=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}
mkdir -p "$dir"
genlog=$(dirname "$0")/../build-bench/bench/krvx_genlog
[ -x "$genlog" ] || genlog=$(command -v krvx_genlog || true)
for urls in 1000 1000000; do
    log=$dir/day-$([ "$urls" = 1000 ] && echo 1k || echo 1m).log
    [ -s "$log" ] && continue
    [ -n "$genlog" ] || { echo "many-keys: no krvx_genlog to write $log" >&2; exit 2; }
    "$genlog" "$log" 1000000 1 50000 "$urls" >/dev/null
done

work=$dir/many-keys
mkdir -p "$work"
times=$work/times.txt
: >"$times"
# One run of a day: appends "day wall" (seconds, to the millisecond).
run() {
    local day=$1
    rm -rf "$work/out" "$work/home"
    mkdir -p "$work/home"
    local TIMEFORMAT="%3R" t
    t=$( { time XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home QT_QPA_PLATFORM=offscreen \
        "$bin/krvx64" "/logfile:$dir/day-$day.log" "/output:$work/out" >"$work/$day.out" 2>&1; } 2>&1 ) ||
        { echo "many-keys: the day of $day URLs failed, see $work/$day.out" >&2; exit 1; }
    echo "$day $t" >>"$times"
}
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) = 1 ]; then run 1k; run 1m; else run 1m; run 1k; fi
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
col() { awk -v d="$1" '$1==d {print $2}' "$times"; }
printf 'day of 1,000 URLs       median %.3f s\n' "$(col 1k | median)"
printf 'day of 1,000,000 URLs   median %.3f s\n' "$(col 1m | median)"
ratios=$(paste <(col 1k) <(col 1m) | awk '{printf "%.2f\n", $2 / $1}')
printf 'ratio: median %.2f over %d rounds (%s)\n' "$(median <<<"$ratios")" "$rounds" "$(sort -n <<<"$ratios" | tr '\n' ' ')"
