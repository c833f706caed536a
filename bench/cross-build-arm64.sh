#!/usr/bin/env bash
# Checks that the engine's portable paths build for arm64, where none of the
# SSE2 code applies: compiles every engine source (logengine/) with the
# Debian cross compiler, with the flags of a host build's
# compile_commands.json. Objects only: linking and running would need the
# arm64 builds of every library.
#
#   bench/cross-build-arm64.sh [--build DIR] [--jobs N] [--only REGEX] [--scalar]
#
#   --build DIR  a configured host build (default build; configured when
#                missing)
#   --jobs N     parallel compiles (default 4)
#   --only REGEX only the sources whose path matches (grep -E)
#   --scalar     instead: a host build of the engine and its tests with
#                __SSE2__ undefined (build-scalar), running `ctest -L engine`
#                on the portable paths
#
# Needs g++-aarch64-linux-gnu (Debian; `apt-get install g++-aarch64-linux-gnu`).
# Exit 0 when every source compiles (or the scalar tests pass), 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
jobs=4
only=
scalar=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --only) only=$2; shift ;;
        --scalar) scalar=1 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) echo "cross-build-arm64: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

if [ $scalar = 1 ]; then
    out=$here/build-scalar
    cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-U__SSE2__ >/dev/null
    cmake --build "$out" -j "$jobs"
    cd "$out" && exec ctest -L engine -j "$jobs" --output-on-failure
fi

cxx=aarch64-linux-gnu-g++
command -v $cxx >/dev/null || { echo "cross-build-arm64: $cxx missing (apt-get install g++-aarch64-linux-gnu)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || cmake -S "$here" -B "$build" -G Ninja >/dev/null

out=${KRVX_CROSS_DIR:-/tmp/krvx-cross-arm64}
mkdir -p "$out"
# One line per engine source: its folder, then the compile command with the
# host compiler, the output and the host-only options taken out.
python3 - "$build/compile_commands.json" "$here/logengine/" >"$out/commands" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if not entry["file"].startswith(sys.argv[2]):
        continue
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    kept, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if a in ("-MD", "-MMD") or a.startswith("-march") or a.startswith("-mtune") or a == "-c":
            continue
        kept.append(a)
    print(entry["directory"] + "\t" + " ".join(shlex.quote(a) for a in kept))
PY
if [ -n "$only" ]; then grep -E "$only" "$out/commands" >"$out/commands.only" || true; mv "$out/commands.only" "$out/commands"; fi
count=$(wc -l <"$out/commands")
echo "cross-build-arm64: $count engine sources with $($cxx -dumpversion)"
: >"$out/failed"
: >"$out/log"
while IFS=$'\t' read -r dir args; do
    (cd "$dir" && eval "$cxx -c -o /dev/null $args" >>"$out/log" 2>&1 || echo "$args" >>"$out/failed") &
    while [ "$(jobs -r | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done <"$out/commands"
wait
if [ -s "$out/failed" ]; then
    echo "cross-build-arm64: $(wc -l <"$out/failed") sources failed; see $out/log" >&2
    exit 1
fi
echo "cross-build-arm64: every engine source compiles for arm64"
