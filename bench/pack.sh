#!/usr/bin/env bash
# MVPack over one area of 200,000 messages of mixed sizes, a third of them deleted: seconds, peak
# memory, and the ratio to copying the area file once with cp. A pack reads the area once, writes the
# kept two thirds and the index beside it and syncs both to the disk before it renames them into
# place, so the copy is also shown synced. Each figure is the best of three runs with a warm cache
# and nothing left to write back. A pack of a tenth of the size shows that the peak memory does not
# grow with the area.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
bin=$(cd "$1" && pwd)
gen="$bin/../bench/mkarea"
count=${PACK_COUNT:-200000}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# make_root DIR COUNT: a root with one area of COUNT messages, every third deleted, and limits
# (maxMessages and maxDays at offsets 8 and 10) that keep everything else.
make_root() {
    point_root "$1"
    "$gen" "$1/MAIL/BENCH.Msg" "$2" 1 3
    printf '\377\177\377\177' | dd of="$1/MAIL/BENCH.Msg" bs=1 seek=8 conv=notrunc status=none
}

# best CMD...: runs CMD three times on a fresh copy of $tmp/orig in $tmp/run; "seconds peak_kb" of the
# fastest run.
best() {
    local out="" secs peak
    for _ in 1 2 3; do
        rm -rf "$tmp/run" "$tmp/copy.bin"
        cp -r "$tmp/orig" "$tmp/run"
        cat "$tmp/run/MAIL/BENCH.Msg" > /dev/null
        sync
        (cd "$tmp/run" && /usr/bin/time -f '%e %M' -o "$tmp/time.txt" "$@" > /dev/null)
        read -r secs peak < "$tmp/time.txt"
        out=$(printf '%s\n%s %s' "$out" "$secs" "$peak")
    done
    echo "$out" | sed '/^$/d' | sort -n | head -1
}

make_root "$tmp/orig" $((count / 10))
read -r small_secs small_peak < <(best "$bin/MVPack")
rm -rf "$tmp/orig"

make_root "$tmp/orig" "$count"
size=$(stat -c %s "$tmp/orig/MAIL/BENCH.Msg")
read -r secs peak_kb < <(best "$bin/MVPack")
packed=$(stat -c %s "$tmp/run/MAIL/BENCH.Msg")
read -r cp_secs _ < <(best cp MAIL/BENCH.Msg ../copy.bin)
read -r cp_sync_secs _ < <(best sh -c 'cp MAIL/BENCH.Msg ../copy.bin && sync ../copy.bin')

printf 'MVPack: %d messages, a third deleted, %.1f MB area file packed to %.1f MB\n' \
    "$count" "$(echo "$size / 1048576" | bc -l)" "$(echo "$packed / 1048576" | bc -l)"
printf '  pack       %.3f s, peak memory %d KB\n' "$secs" "$peak_kb"
printf '  cp once    %.3f s   ratio %.2fx\n' "$cp_secs" "$(echo "$secs / $cp_secs" | bc -l)"
printf '  cp + sync  %.3f s   ratio %.2fx\n' "$cp_sync_secs" "$(echo "$secs / $cp_sync_secs" | bc -l)"
printf '  (%d messages: %.3f s, peak memory %d KB)\n' $((count / 10)) "$small_secs" "$small_peak"
