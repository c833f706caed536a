#!/bin/bash
# Two builds of the programs on the same logs: the report pages, the charts
# and the database files must be the same byte for byte, except the time
# a page says it was generated at. For a change meant to leave behaviour
# alone (a rename, dead code removed): run it with the build before and
# the build after.
#
# Logs: every log of tests/data/logs (the golden fixtures) and the
# benchmark log (bench/krvx_genlog, default size: a million lines over 30
# days). Per log and build:
#   krvx64 "/logfile:LOG" "/output:..."   the report pages and charts
#   krvx_analyze --log LOG --data ...     the database files and totals
#
# Usage: bench/compare-outputs.sh BIN_A BIN_B [--bench-log FILE] [--no-bench]
#   BIN_A, BIN_B     bin folders of two builds (krvx64 and its Template
#                    folder; krvx_analyze there or in ../tools)
#   --bench-log FILE the benchmark log to use (default: written once into
#                    the work folder by krvx_genlog compiled from bench/)
#   --no-bench       the golden logs only
# Exit status 0 when every output is the same, 1 when one differs or a
# run fails, 2 on bad usage. Outputs go to $KRVX_COMPARE_DIR/outputs
# (default /tmp/krvx-compare/outputs).
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,22p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
bin_a=$(cd "$1" && pwd); bin_b=$(cd "$2" && pwd); shift 2
bench_log=
bench=1
while [ $# -gt 0 ]; do
    case $1 in
        --bench-log) bench_log=$(realpath "$2"); shift ;;
        --no-bench) bench=0 ;;
        *) echo "compare-outputs: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
# krvx_analyze of a bin folder: beside krvx64 or in the build's tools folder.
analyzer() {
    if [ -x "$1/krvx_analyze" ]; then echo "$1/krvx_analyze"; else echo "$1/../tools/krvx_analyze"; fi
}
for bin in "$bin_a" "$bin_b"; do
    [ -x "$bin/krvx64" ] || { echo "compare-outputs: no krvx64 in $bin" >&2; exit 2; }
    [ -x "$(analyzer "$bin")" ] || { echo "compare-outputs: no krvx_analyze for $bin" >&2; exit 2; }
done

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/outputs
mkdir -p "$work"
logs=("$here"/tests/data/logs/*.log)
if [ "$bench" = 1 ]; then
    if [ -z "$bench_log" ]; then
        bench_log=$work/bench.log
        if [ ! -s "$bench_log" ]; then
            c++ -std=c++20 -O2 -I "$here/bench" "$here/bench/krvx_genlog.cpp" "$here/bench/LogGenerator.cpp" \
                -o "$work/krvx_genlog"
            "$work/krvx_genlog" "$bench_log"
        fi
    fi
    logs+=("$bench_log")
fi

# The outputs of one build on one log, under $work/<side>/<log name>. Both
# sides run in the same folder: the database records its own path.
run() {
    local side=$1 bin=$2 log=$3
    local out=$work/run dest
    dest=$work/$side/$(basename "$log" .log)
    rm -rf "$out" "$dest"
    mkdir -p "$out/home" "$work/$side"
    if ! XDG_DATA_HOME=$out/home XDG_CONFIG_HOME=$out/home QT_QPA_PLATFORM=offscreen \
        "$bin/krvx64" "/logfile:$log" "/output:$out/report" >"$out/krvx64.out" 2>&1; then
        echo "compare-outputs: krvx64 of $side failed on $log:" >&2
        cat "$out/krvx64.out" >&2
        return 1
    fi
    if ! HOME=$out/home "$(analyzer "$bin")" --log "$log" --data "$out/data/" >"$out/totals.txt" 2>&1; then
        echo "compare-outputs: krvx_analyze of $side failed on $log:" >&2
        cat "$out/totals.txt" >&2
        return 1
    fi
    # What is not output: the run's own home (event log, settings).
    rm -rf "$out/home" "$out/krvx64.out"
    # The generation time of the pages.
    find "$out/report" -type f \( -name '*.html' -o -name '*.htm' \) -print0 |
        xargs -0 -r sed -i 's|Generated [^<]*</footer>|Generated TIME</footer>|'
    mv "$out" "$dest"
}

status=0
for log in "${logs[@]}"; do
    run A "$bin_a" "$log" || status=1
    run B "$bin_b" "$log" || status=1
    name=$(basename "$log" .log)
    files=$(find "$work/A/$name" -type f | wc -l)
    if diff -r -q "$work/A/$name" "$work/B/$name" >"$work/$name.diff"; then
        echo "same      $name ($files files)"
    else
        echo "DIFFERENT $name: $(wc -l <"$work/$name.diff") file(s), see $work/$name.diff"
        status=1
    fi
done
exit $status
