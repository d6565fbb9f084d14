#!/bin/bash
# ZMODEM throughput over a pty pair: 50 MB of random data from our sender to rz, from sz to our
# receiver, and from sz to rz (lrzsz on both ends, the reference), each through zmline.
# Usage: bench/zmodem.sh BIN_DIR  (zmtest and zmline built there)
set -euo pipefail
BIN=$(cd "${1:?bin dir}" && pwd)
MB=50
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/a" "$WORK/b" "$WORK/c"
head -c $((MB << 20)) /dev/urandom > "$WORK/src/bench.bin"
sync  # the data written, so that no run pays for writing it back

now() { date +%s.%N; }
wait_link() { for _ in $(seq 500); do [ -L "$1" ] && return; sleep 0.01; done; }
rate() { echo "scale=2; $MB / ($2 - $1)" | bc; }
check() { cmp -s "$WORK/src/bench.bin" "$1" || { echo "$1 differs" >&2; exit 1; }; }

# Each run_ does one transfer through zmline, checks the copy and prints its MB/s.
run_ours_send() {
    rm -rf "$WORK/a"/*
    (cd "$WORK/a" && "$BIN/zmline" --link "$WORK/com1" -- rz -q) & local line=$!
    wait_link "$WORK/com1"
    local t0; t0=$(now)
    (cd "$WORK/src" && "$BIN/zmtest" send "$WORK/com1" bench.bin 2>/dev/null)
    wait $line
    rate "$t0" "$(now)"
    check "$WORK/a/bench.bin"
}
run_ours_receive() {
    rm -rf "$WORK/b"/*
    (cd "$WORK/src" && "$BIN/zmline" --link "$WORK/com2" -- sz -q bench.bin) & local line=$!
    wait_link "$WORK/com2"
    local t0; t0=$(now)
    "$BIN/zmtest" receive "$WORK/com2" "$WORK/b" 2>/dev/null
    wait $line
    rate "$t0" "$(now)"
    check "$WORK/b/BENCH.BIN"
}
# Both ends lrzsz, through the same kind of line (rz on the pty through socat).
run_lrzsz() {
    rm -rf "$WORK/c"/*
    (cd "$WORK/src" && "$BIN/zmline" --link "$WORK/com3" -- sz -q bench.bin) & local line=$!
    wait_link "$WORK/com3"
    local t0; t0=$(now)
    (cd "$WORK/c" && socat "FILE:$WORK/com3,raw,echo=0" EXEC:"rz -q",pipes)
    wait $line
    rate "$t0" "$(now)"
    check "$WORK/c/bench.bin"
}
# The better of two runs: the machine is shared, a single run can catch a busy moment.
best() { local a b; a=$("$1"); b=$("$1"); echo "if ($a > $b) $a else $b" | bc; }

ours_send=$(best run_ours_send)
ours_receive=$(best run_ours_receive)
lrzsz=$(best run_lrzsz)

echo "ZMODEM over a pty, $MB MB of random data:"
printf "  our sender -> rz     %8s MB/s\n" "$ours_send"
printf "  sz -> our receiver   %8s MB/s\n" "$ours_receive"
printf "  sz -> rz (lrzsz)     %8s MB/s\n" "$lrzsz"
printf "  ratio send/lrzsz     %8s\n" "$(echo "scale=2; $ours_send / $lrzsz" | bc)"
printf "  ratio receive/lrzsz  %8s\n" "$(echo "scale=2; $ours_receive / $lrzsz" | bc)"
