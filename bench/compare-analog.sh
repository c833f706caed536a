#!/usr/bin/env bash
# The whole batch job (krvx64 "/logfile:" run: analysis and the full default
# report with PNG charts) side by side with Analog and Webalizer on the same
# generated combined log, interleaved over several rounds. Prints each run's
# wall time, CPU time and peak RSS (/usr/bin/time), the medians and the
# ratios.
#
#   bench/compare-analog.sh [--lines N [--days D] [--urls U] | --big]
#                           [--rounds N] [--build DIR] [--install]
#
#   --lines N   the log's lines (default 1,000,000), over D days (default
#               30), with U distinct URLs (default: drawn; see krvx_genlog)
#   --big       10,000,000 lines over 300 days (the memory case)
#   --rounds N  rounds of (krvx64, analog); default 5
#   --build DIR a Release build with bin/krvx64 and bench/krvx_genlog
#               (default build-bench, configured and built as `make bench`
#               does when missing)
#   --install   apt-get install analog and webalizer when missing (root);
#               a peer that is not installed is left out
#   --threads N KRVX_THREADS for krvx64 (default: all cores)
#
# Logs and outputs go to $KRVX_COMPARE_DIR (default /tmp/krvx-compare).
# Use on a quiet machine; figures on a shared one are only indicative.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
rounds=5
big=0
lines=1000000
days=30
urls=
install=0
threads=
while [ $# -gt 0 ]; do
    case $1 in
        --big) big=1 ;;
        --lines) lines=$2; shift ;;
        --days) days=$2; shift ;;
        --urls) urls=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --build) build=$2; shift ;;
        --install) install=1 ;;
        --threads) threads=$2; shift ;;
        -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
        *) echo "compare-analog: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}
mkdir -p "$work"
if [ $big = 1 ]; then lines=10000000 days=300; fi
log=$work/access-$lines-$days${urls:+-$urls}.log

if [ ! -x "$build/bin/krvx64" ] || [ ! -x "$build/bench/krvx_genlog" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j "$(nproc)" --target krvx64 krvx_genlog
fi
[ -s "$log" ] || "$build/bench/krvx_genlog" "$log" "$lines" "$days" ${urls:+50000 "$urls"}

if [ $install = 1 ]; then
    for p in analog webalizer; do command -v $p >/dev/null || apt-get install -y $p >/dev/null; done
fi
have_analog=0
command -v analog >/dev/null && have_analog=1
have_webalizer=0
command -v webalizer >/dev/null && have_webalizer=1

# Analog: Debian's default configuration (its default reports) plus the log,
# the output page and PNG charts into the output folder.
analog_cfg=$work/analog.cfg
cat >"$analog_cfg" <<CFG
LOGFILE $log
LOGFORMAT COMBINED
OUTFILE $work/analog-out/index.html
CHARTDIR ./
LOCALCHARTDIR $work/analog-out/
CFG

# Webalizer: Debian's default configuration (its default reports and PNG
# charts), history and incremental state ignored, no DNS look-ups, output
# into its folder; the log format (combined) it tells itself.
webalizer_args=(-i -N 0 -Q -o "$work/webalizer-out")
[ -f /etc/webalizer/webalizer.conf ] && webalizer_args=(-c /etc/webalizer/webalizer.conf "${webalizer_args[@]}")

# One timed run: name, then the command. Appends "name wall cpu rss_kb" to
# the results file and prints it.
results=$work/results-$lines.txt
: >"$results"
timed() {
    local name=$1; shift
    local t=$work/time.$name
    /usr/bin/time -f '%e %U %S %M' -o "$t" "$@" >"$work/$name.out" 2>&1 || {
        echo "compare-analog: $name failed, see $work/$name.out" >&2; cat "$work/$name.out" >&2; exit 1; }
    read -r wall user sys rss <"$t"
    local cpu; cpu=$(echo "$user + $sys" | bc)
    echo "$name $wall $cpu $rss" >>"$results"
    printf '%-7s wall %6.2f s  cpu %6.2f s  peak RSS %6.1f MiB\n' "$name" "$wall" "$cpu" "$(echo "$rss / 1024" | bc -l)"
}

if [ -n "$threads" ]; then export KRVX_THREADS=$threads; fi
echo "log: $log ($lines lines, $days days), $(nproc) cores, rounds: $rounds, KRVX_THREADS=${threads:-default}"
for r in $(seq 1 "$rounds"); do
    echo "-- round $r"
    rm -rf "$work/krvx-out" "$work/krvx-home" "$work/analog-out" "$work/webalizer-out"
    mkdir -p "$work/krvx-home" "$work/analog-out" "$work/webalizer-out"
    XDG_DATA_HOME=$work/krvx-home XDG_CONFIG_HOME=$work/krvx-home QT_QPA_PLATFORM=offscreen \
        timed krvx64 "$build/bin/krvx64" "/logfile:$log" "/output:$work/krvx-out"
    if [ $have_analog = 1 ]; then
        timed analog analog +g"$analog_cfg"
    fi
    if [ $have_webalizer = 1 ]; then
        timed webaliz webalizer "${webalizer_args[@]}" "$log"
    fi
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
col() { awk -v n="$1" -v c="$2" '$1==n {print $c}' "$results" | median; }
echo "-- medians over $rounds rounds"
kw=$(col krvx64 2); kc=$(col krvx64 3); kr=$(col krvx64 4)
printf 'krvx64  wall %6.2f s  cpu %6.2f s  peak RSS %6.1f MiB\n' "$kw" "$kc" "$(echo "$kr / 1024" | bc -l)"
peer() {  # name, label
    local w c r
    w=$(col "$1" 2); c=$(col "$1" 3); r=$(col "$1" 4)
    printf '%-7s wall %6.2f s  cpu %6.2f s  peak RSS %6.1f MiB\n' "$2" "$w" "$c" "$(echo "$r / 1024" | bc -l)"
    printf 'ratio krvx64/%s: wall %.2f  cpu %.2f\n' "$2" "$(echo "$kw / $w" | bc -l)" "$(echo "$kc / $c" | bc -l)"
}
[ $have_analog = 1 ] && peer analog analog
[ $have_webalizer = 1 ] && peer webaliz webalizer
[ $have_analog = 1 ] || echo "analog is not installed: no ratio (--install installs it)"
[ $have_webalizer = 1 ] || echo "webalizer is not installed: no ratio (--install installs it)"
