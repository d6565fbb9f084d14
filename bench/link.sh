#!/usr/bin/env bash
# MVLink over one area of 5,000 messages (the most it links) in 501 subject chains: seconds and peak
# memory, and the same for 500 messages to show that the peak memory does not grow with the area.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
bin=$(cd "$1" && pwd)
gen="$bin/../bench/mkarea"
root=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT

# link_once COUNT: lays out a fresh root with one area of COUNT messages and links it twice, the
# second time over links that are already right; prints both timings.
link_once() {
    rm -rf "$root"/*
    point_root "$root"
    "$gen" "$root/MAIL/BENCH.Msg" "$1" 1
    cat "$root/MAIL/BENCH.Msg" > /dev/null
    local first second
    (cd "$root" && /usr/bin/time -f '%e %M' -o time1.txt "$bin/MVLink" > /dev/null)
    (cd "$root" && /usr/bin/time -f '%e %M' -o time2.txt "$bin/MVLink" > /dev/null)
    read -r s1 p1 < "$root/time1.txt"
    read -r s2 p2 < "$root/time2.txt"
    printf '  %5d messages: link %.3f s, peak memory %d KB; relink %.3f s, peak memory %d KB\n' \
        "$1" "$s1" "$p1" "$s2" "$p2"
}

echo "MVLink:"
link_once 5000
link_once 500
