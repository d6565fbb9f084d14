#!/bin/bash
# ZMODEM throughput on a bare pty pair: 20 MB of random data from our sender to rz, from sz to our
# receiver, and from sz to rz (lrzsz on both ends, the reference). Our end (or rz) is on the slave,
# lrzsz on the master through its standard input and output (bench/ptypair); no relay on any
# path. The three kinds run interleaved, RUNS times each, and the medians are printed. With a
# second BIN_DIR (an earlier build), its sender and receiver run interleaved with the rest too, so
# that before and after are measured on the same machine state.
# Usage: bench/zmodem.sh BIN_DIR [BEFORE_BIN_DIR]  (zmtest built there, ptypair in BIN_DIR/../bench)
set -euo pipefail
BIN=$(cd "${1:?bin dir}" && pwd)
BEFORE=${2:+$(cd "$2" && pwd)}
PAIR=$BIN/../bench/ptypair
MB=20
RUNS=${RUNS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/a" "$WORK/b" "$WORK/c"
head -c $((MB << 20)) /dev/urandom > "$WORK/src/bench.bin"
sync  # the data written, so that no run pays for writing it back

now() { date +%s.%N; }
# The link of the run before points at a pty that is gone or reused: remove it before the pair starts.
wait_link() { for _ in $(seq 500); do [ -L "$1" ] && return; sleep 0.01; done; }
rate() { echo "scale=2; $MB / ($2 - $1)" | bc; }
check() { cmp -s "$WORK/src/bench.bin" "$1" || { echo "$1 differs" >&2; exit 1; }; }

# Each run_ does one transfer, checks the copy and prints its MB/s; run_ours_* take the bin dir.
run_ours_send() {
    rm -rf "$WORK/a"/*
    rm -f "$WORK/com1"
    (cd "$WORK/a" && exec "$PAIR" "$WORK/com1" rz -q) & local peer=$!
    wait_link "$WORK/com1"
    local t0; t0=$(now)
    (cd "$WORK/src" && "$1/zmtest" send "$WORK/com1" bench.bin 2>/dev/null)
    wait $peer
    rate "$t0" "$(now)"
    check "$WORK/a/bench.bin"
}
run_ours_receive() {
    rm -rf "$WORK/b"/*
    rm -f "$WORK/com2"
    (cd "$WORK/src" && exec "$PAIR" "$WORK/com2" sz -q bench.bin) & local peer=$!
    wait_link "$WORK/com2"
    local t0; t0=$(now)
    "$1/zmtest" receive "$WORK/com2" "$WORK/b" 2>/dev/null
    wait $peer
    rate "$t0" "$(now)"
    check "$WORK/b/BENCH.BIN"
}
run_lrzsz() {
    rm -rf "$WORK/c"/*
    rm -f "$WORK/com3"
    (cd "$WORK/src" && exec "$PAIR" "$WORK/com3" sz -q bench.bin) & local peer=$!
    wait_link "$WORK/com3"
    local t0; t0=$(now)
    (cd "$WORK/c" && rz -q <"$WORK/com3" >"$WORK/com3")
    wait $peer
    rate "$t0" "$(now)"
    check "$WORK/c/bench.bin"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

send=() receive=() lrzsz=() send0=() receive0=()
for _ in $(seq "$RUNS"); do
    send+=("$(run_ours_send "$BIN")")
    receive+=("$(run_ours_receive "$BIN")")
    lrzsz+=("$(run_lrzsz)")
    if [ -n "$BEFORE" ]; then
        send0+=("$(run_ours_send "$BEFORE")")
        receive0+=("$(run_ours_receive "$BEFORE")")
    fi
done
s=$(median "${send[@]}") r=$(median "${receive[@]}") l=$(median "${lrzsz[@]}")

echo "ZMODEM on a bare pty pair, $MB MB of random data, medians of $RUNS interleaved runs:"
printf "  our sender -> rz     %8s MB/s   (%s)\n" "$s" "${send[*]}"
printf "  sz -> our receiver   %8s MB/s   (%s)\n" "$r" "${receive[*]}"
printf "  sz -> rz (lrzsz)     %8s MB/s   (%s)\n" "$l" "${lrzsz[*]}"
printf "  ratio send/lrzsz     %8s\n" "$(echo "scale=2; $s / $l" | bc)"
printf "  ratio receive/lrzsz  %8s\n" "$(echo "scale=2; $r / $l" | bc)"
if [ -n "$BEFORE" ]; then
    s0=$(median "${send0[@]}") r0=$(median "${receive0[@]}")
    echo "Before ($BEFORE), in the same runs:"
    printf "  our sender -> rz     %8s MB/s   (%s)\n" "$s0" "${send0[*]}"
    printf "  sz -> our receiver   %8s MB/s   (%s)\n" "$r0" "${receive0[*]}"
    printf "  ratio send/lrzsz     %8s\n" "$(echo "scale=2; $s0 / $l" | bc)"
    printf "  ratio receive/lrzsz  %8s\n" "$(echo "scale=2; $r0 / $l" | bc)"
fi
