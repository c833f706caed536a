#!/usr/bin/env bash
# Where the whole batch job's wall time goes, without changing the program:
# perf uprobes on the entry and return of the job's main steps in a krvx64
# build, a "/logfile:" run per round, and the milliseconds of each phase:
#
#   start-up   exec to the program's own start (dynamic loading, statics)
#   set-up     to the analysis (configuration, project, report set-up)
#   analysis   the analysis: reading, counting, day saves, commit
#   report     the report: period merge, pages, charts
#   end        the report's end to the process's exit
#
#   bench/phase-times.sh BIN LOG [--rounds N]
#
#   BIN         a bin folder with krvx64 (and its Template folder)
#   LOG         the log (bench/krvx_genlog writes one)
#   --rounds N  runs; default 7. Prints each run's phases and the medians.
#
# Needs root and perf (Debian: linux-perf) with uprobes. The probes are
# removed at the end. Outputs go to $KRVX_COMPARE_DIR/phases (default
# /tmp/krvx-compare/phases).
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,21p' "$0" >&2; exit 2; }
bin=$(cd "$1" && pwd); log=$(realpath "$2"); shift 2
rounds=7
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        *) echo "phase-times: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
exe=$bin/krvx64
command -v perf >/dev/null || { echo "phase-times: perf is not installed" >&2; exit 2; }

# The address of a function of krvx64 by the start of its demangled name.
address() {
    local at
    at=$(nm -C "$exe" | grep -F " T $1" | head -1 | awk '{print $1}')
    [ -n "$at" ] || { echo "phase-times: $1 not found in $exe" >&2; exit 2; }
    echo "0x$at"
}
group=krvxphase
perf probe -q -d "$group:*" >/dev/null 2>&1 || true
trap 'perf probe -q -d "$group:*" >/dev/null 2>&1 || true' EXIT
add() {  # name, function
    local at; at=$(address "$2")
    perf probe -q -x "$exe" -a "$group:$1=$at" -a "$group:${1}_end=$at%return" >/dev/null
}
add run "CProgramStart::mfn_i_Run("
add analysis "CLogFileAnalyzer::mfn_i_Analyze("
add report "CReportGenerator::mfn_b_GenerateReport(CStatDataManager&"

work=${KRVX_COMPARE_DIR:-/tmp/krvx-compare}/phases
mkdir -p "$work"
results=$work/phases.txt
: >"$results"
printf '%-6s %9s %9s %9s %9s %9s %9s\n' run start-up set-up analysis report end total
for r in $(seq 1 "$rounds"); do
    rm -rf "$work/out" "$work/home"
    mkdir -p "$work/home"
    XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home QT_QPA_PLATFORM=offscreen \
        perf record -q -e "$group:*" -e sched:sched_process_exec -e sched:sched_process_exit \
        -o "$work/perf.data" "$exe" "/logfile:$log" "/output:$work/out" >/dev/null 2>&1 || {
        echo "phase-times: the run failed" >&2; exit 1; }
    # Events in time order; the process's exit is the exit of the exec's thread.
    perf script -i "$work/perf.data" -F tid,time,event 2>/dev/null | awk -v round="$r" '
        { t = $2 + 0; e = $3; sub(/:$/, "", e); sub(/^.*:/, "", e); sub(/__return$/, "", e) }
        e == "sched_process_exec" { t0 = t; pid = $1; next }
        e == "sched_process_exit" { if ($1 == pid) at["exit"] = t; next }
        !(e in at) { at[e] = t }
        END {
            split("run analysis analysis_end report report_end exit", need, " ")
            for (i in need) if (!(need[i] in at)) { print "phase-times: no " need[i] " event" > "/dev/stderr"; exit 1 }
            printf "%-6s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", round, (at["run"] - t0) * 1000,
                   (at["analysis"] - at["run"]) * 1000, (at["analysis_end"] - at["analysis"]) * 1000,
                   (at["report_end"] - at["report"]) * 1000, (at["exit"] - at["report_end"]) * 1000,
                   (at["exit"] - t0) * 1000
        }' | tee -a "$results"
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
printf '%-6s' median
for c in 2 3 4 5 6 7; do printf ' %9.1f' "$(awk -v c=$c '{print $c}' "$results" | median)"; done
echo
