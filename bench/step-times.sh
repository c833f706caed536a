#!/usr/bin/env bash
# Where a step of the batch job spends its time, without changing the
# program: perf uprobes on the entry and return of the functions named, one
# "/logfile:" run, and per function the calls, the time in all, the longest
# call and when it was first entered and last left (milliseconds from the
# exec). A function is named by the start of its demangled name, e.g.
# "CLogFileAnalyzer::mfn_v_SwitchDay(" or "fn_v_LimitAndWriteDay(" (the
# first match among the symbols of the executable is taken; a function
# inlined everywhere has none). Calls on several threads are timed per
# thread. Each probe costs a few microseconds a call: time a function that
# runs a million times another way.
#
#   bench/step-times.sh BIN LOG FUNCTION...
#
#   BIN   a bin folder with krvx64 (and its Template folder)
#   LOG   the log (bench/krvx_genlog writes one)
#
# Needs root and perf (Debian: linux-perf) with uprobes. The probes are
# removed at the end. Outputs go to $KRVX_COMPARE_DIR/steps (default
# /tmp/krvx-compare/steps).
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,20p' "$0" >&2; exit 2; }
bin=$(cd "$1" && pwd); log=$(realpath "$2"); shift 2
exe=$bin/krvx64
command -v perf >/dev/null || { echo "step-times: perf is not installed" >&2; exit 2; }

group=krvxstep
perf probe -q -d "$group:*" >/dev/null 2>&1 || true
trap 'perf probe -q -d "$group:*" >/dev/null 2>&1 || true' EXIT
symbols=$(nm -C "$exe")
names=()
i=0
for name in "$@"; do
    at=$(grep -E ' [Tt] ' <<<"$symbols" | grep -F -- "$name" | grep -v -e '\.cold' -e '_M_invoke' -e '_M_manager' |
        head -1 | awk '{print $1}' || true)
    [ -n "$at" ] || { echo "step-times: $name not found in $exe" >&2; exit 2; }
    perf probe -q -x "$exe" -a "$group:s$i=0x$at" -a "$group:s${i}_end=0x$at%return" >/dev/null
    names+=("$name")
    i=$((i + 1))
done

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/steps
rm -rf "$work/home" "$work/out"
mkdir -p "$work/home"
XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home QT_QPA_PLATFORM=offscreen \
    perf record -q -e "$group:*" -e sched:sched_process_exec -o "$work/perf.data" \
    "$exe" "/logfile:$log" "/output:$work/out" >/dev/null 2>&1 || { echo "step-times: the run failed" >&2; exit 1; }
printf '%-4s %7s %10s %9s %9s %9s  %s\n' step calls total max first last function
perf script -i "$work/perf.data" -F tid,time,event 2>/dev/null | awk '
    { t = $2 + 0; e = $3; sub(/:$/, "", e); sub(/^.*:/, "", e) }
    e == "sched_process_exec" { t0 = t; next }
    { back = (e ~ /__return$/); sub(/_end__return$/, "", e); key = $1 " " e }
    !back { start[key] = t; if (!(e in first)) first[e] = t; next }
    key in start { d = t - start[key]; total[e] += d; calls[e]++; if (d > longest[e]) longest[e] = d; last[e] = t
                   delete start[key] }
    END { for (e in calls) printf "%s %d %.1f %.2f %.1f %.1f\n", e, calls[e], total[e] * 1000, longest[e] * 1000,
                                  (first[e] - t0) * 1000, (last[e] - t0) * 1000 }' |
    sort -k5 -n | while read -r step calls total longest first last; do
        printf '%-4s %7d %8.1fms %7.2fms %7.1fms %7.1fms  %s\n' "$step" "$calls" "$total" "$longest" "$first" "$last" \
            "${names[${step#s}]}"
    done
