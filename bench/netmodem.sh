#!/bin/bash
# What the network modem costs: 20 MB of random data sent by our ZMODEM sender to rz and received
# by our receiver from sz, over the pty path (bench/ptypair, as bench/zmodem.sh) and over a call of
# the network modem on 127.0.0.1, raw and telnet (bench/tcppair). A telnet call has the far end's
# telnet relay between the connection and lrzsz, as a telnet server has; "relay" is a raw call
# through that relay, to tell its cost from the network modem's. Each TCP run dials first
# (zmtest --dial, through a phone book); the time counts the transfer with the dial. All six kinds
# run interleaved, RUNS times each; the medians and the rates relative to the pty's are printed.
# Usage: bench/netmodem.sh BIN_DIR  (zmtest built there, ptypair and tcppair in BIN_DIR/../bench)
set -euo pipefail
BIN=$(cd "${1:?bin dir}" && pwd)
PAIR=$BIN/../bench/ptypair
TCP=$BIN/../bench/tcppair
MB=20
RUNS=${RUNS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/in"
head -c $((MB << 20)) /dev/urandom > "$WORK/src/bench.bin"
sync

now() { date +%s.%N; }
wait_file() { for _ in $(seq 500); do [ -e "$1" ] || [ -L "$1" ] && return; sleep 0.01; done; }
rate() { echo "scale=2; $MB / ($2 - $1)" | bc; }
check() { cmp -s "$WORK/src/bench.bin" "$1" || { echo "$1 differs" >&2; exit 1; }; }

# Starts the far end of one transfer in directory DIR: LINE is pty, raw, relay or telnet, the rest the
# lrzsz command. Sets ZM to zmtest's options and device for it.
far_end() {
    local line=$1 dir=$2; shift 2
    rm -f "$WORK/link" "$WORK/book"
    if [ "$line" = pty ]; then
        (cd "$dir" && exec "$PAIR" "$WORK/link" "$@") &
        wait_file "$WORK/link"
        ZM=("$WORK/link")
    else
        (cd "$dir" && exec "$TCP" "$WORK/link" "$line" "$@") </dev/null >/dev/null &
        wait_file "$WORK/link"
        echo "boss $(cat "$WORK/link") ${line/relay/raw}" > "$WORK/book"
        ZM=(--book "$WORK/book" --dial boss tcp)
    fi
}

run_send() {
    rm -rf "$WORK/in"/*
    far_end "$1" "$WORK/in" rz -q
    local t0; t0=$(now)
    local opts=("${ZM[@]:0:${#ZM[@]}-1}")
    (cd "$WORK/src" && "$BIN/zmtest" "${opts[@]}" send "${ZM[-1]}" bench.bin 2>/dev/null)
    wait
    R=$(rate "$t0" "$(now)")
    check "$WORK/in/bench.bin"
}
run_receive() {
    rm -rf "$WORK/in"/*
    far_end "$1" "$WORK/src" sz -q bench.bin
    local t0; t0=$(now)
    local opts=("${ZM[@]:0:${#ZM[@]}-1}")
    "$BIN/zmtest" "${opts[@]}" receive "${ZM[-1]}" "$WORK/in" 2>/dev/null
    wait
    R=$(rate "$t0" "$(now)")
    check "$WORK/in/BENCH.BIN"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

declare -A runs
for _ in $(seq "$RUNS"); do
    for line in pty raw relay telnet; do
        run_send $line
        runs[send-$line]+="$R "
        run_receive $line
        runs[receive-$line]+="$R "
    done
done

echo "ZMODEM, $MB MB of random data, medians of $RUNS interleaved runs (MB/s; relative to the pty):"
for dir in send receive; do
    # shellcheck disable=SC2086
    base=$(median ${runs[$dir-pty]})
    for line in pty raw relay telnet; do
        # shellcheck disable=SC2086
        m=$(median ${runs[$dir-$line]})
        printf "  %-8s %-7s %8s MB/s  %5s   (%s)\n" "$dir" "$line" "$m" "$(echo "scale=2; $m / $base" | bc)" \
            "${runs[$dir-$line]% }"
    done
done
