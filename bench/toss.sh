#!/usr/bin/env bash
# MVToss figures: tossing one large packet of echomail over 20 areas, and scanning as many local
# messages into a packet. Each is run at two sizes, so that the peak memory shows it does not grow
# with the size of a packet or an area. The archivers are no-ops here; the scan's figure includes the
# 1.1 s wait before a packet is named. Usage: bench/toss.sh <bin dir of a Release build>
set -euo pipefail
bin=$(cd "${1:?bin dir}" && pwd)
build=$(dirname "$bin")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$src" "$src/bench/toss_gen.cpp" \
    "$build/toss/libmvtoss.a" "$build/common/libmvcommon.a" "$build/platform/libmvplatform.a" \
    -o "$work/toss_gen"
gen="$work/toss_gen"

for n in 10000 100000; do
    root="$work/toss-$n"
    "$gen" root "$root"
    "$gen" packet "$root" "$n" 20
    size=$(stat -c %s "$root/RCV/00000001.Pkt")
    "$gen" run "$root" "$bin/MVToss" "toss one packet ($((size / 1048576)) MB), 20 areas" "$n"
    rm -rf "$root"
done

for n in 10000 100000; do
    root="$work/scan-$n"
    "$gen" root "$root"
    "$gen" local "$root" "$n" 20
    "$gen" run "$root" "$bin/MVToss" "scan local messages in 20 areas" "$n"
    rm -rf "$root"
done
