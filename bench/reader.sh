#!/usr/bin/env bash
# MVRead's figures: a search for a word no message holds over 100,000 messages (every text is read),
# against reading the area files once; showing the end of a 10,000-line message; the reader's peak
# memory, which stays small because an area is never loaded whole. The real MVRead runs in tmux.
# Usage: bench/reader.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:?usage: reader.sh BIN_DIR}" && pwd)
command -v tmux >/dev/null || { echo "reader.sh: tmux is needed"; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-bench-XXXXXX")
sock="mvread-bench-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -p "$root"/{MAIL,SEND,RCV,WORK}
cd "$root"
"$bin/mkareas" demo && rm -f MAIL/*

# A message count is 16 bits in the area header, so 100,000 messages lie in four areas of 25,000.
areas=(BIG1 BIG2 BIG3 BIG4)
seed=1
for a in "${areas[@]}"; do "$bin/../bench/mkarea" "MAIL/$a.Msg" 25000 $((seed++)); done
"$bin/mkareas" long LONG 10000
size=$(cat MAIL/BIG*.Msg | wc -c)
echo "areas: 4 x 25000 messages, $((size / 1048576)) MiB of area files"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Waits until the screen shows a text; prints the milliseconds since $1.
wait_for() {
  local since=$1 text=$2
  for _ in $(seq 1 30000); do
    if tm capture-pane -p -t mv | grep -qF -- "$text"; then echo $(( $(now_ms) - since )); return; fi
    sleep 0.002
  done
  echo "timed out waiting for: $text" >&2; exit 1
}

cat MAIL/BIG*.Msg MAIL/BIG*.To > /dev/null # the page cache holds the files for both runs
t0=$(now_ms); cat MAIL/BIG*.Msg MAIL/BIG*.To > /dev/null; read_ms=$(( $(now_ms) - t0 ))

tm new-session -d -x 80 -y 25 -s mv "cd $root && exec env LANG=C.UTF-8 $bin/MVRead"
wait_for "$(now_ms)" "Message Area Selection" >/dev/null
pid=$(tm display-message -p -t mv '#{pane_pid}')
tm send-keys -t mv Enter
wait_for "$(now_ms)" "Area: BIG1" >/dev/null
# The reader's own processor time (user + system, in clock ticks) apart from the tmux round trips.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
search_ms=0
search_cpu=0
for i in 0 1 2 3; do
  if [ "$i" -gt 0 ]; then
    tm send-keys -t mv a
    wait_for "$(now_ms)" "Message Area Selection" >/dev/null
    tm send-keys -t mv Down Enter
    wait_for "$(now_ms)" "Area: ${areas[$i]}" >/dev/null
  fi
  tm send-keys -t mv s
  wait_for "$(now_ms)" "Search string:" >/dev/null
  tm send-keys -t mv zyxwvut
  c0=$(cpu_ticks)
  t0=$(now_ms); tm send-keys -t mv Enter
  ms=$(wait_for "$t0" "Search string not found.")
  search_ms=$((search_ms + ms))
  search_cpu=$((search_cpu + $(cpu_ticks) - c0))
  tm send-keys -t mv Escape
  for _ in $(seq 1 1000); do tm capture-pane -p -t mv | grep -qF "Search string not found." || break; done
done
echo "search for a missing word, 100000 messages: ${search_ms} ms, MVRead's processor time $((search_cpu * 1000 / hz)) ms"
echo "  reading the area and index files once: ${read_ms} ms"

# A word with a letter beyond ASCII ("ü", typed as UTF-8) is looked for in each message's own set.
search_ms=0
search_cpu=0
for i in 0 1 2 3; do
  tm send-keys -t mv a
  wait_for "$(now_ms)" "Message Area Selection" >/dev/null
  tm send-keys -t mv Home
  for _ in $(seq 1 "$i"); do tm send-keys -t mv Down; done
  tm send-keys -t mv Enter
  wait_for "$(now_ms)" "Area: ${areas[$i]}" >/dev/null
  tm send-keys -t mv s
  wait_for "$(now_ms)" "Search string:" >/dev/null
  tm send-keys -t mv -l "zyxwüt"
  c0=$(cpu_ticks)
  t0=$(now_ms); tm send-keys -t mv Enter
  ms=$(wait_for "$t0" "Search string not found.")
  search_ms=$((search_ms + ms))
  search_cpu=$((search_cpu + $(cpu_ticks) - c0))
  tm send-keys -t mv Escape
  for _ in $(seq 1 1000); do tm capture-pane -p -t mv | grep -qF "Search string not found." || break; done
done
echo "search for a missing word with a letter beyond ASCII: ${search_ms} ms, MVRead's processor time $((search_cpu * 1000 / hz)) ms"

tm send-keys -t mv a
wait_for "$(now_ms)" "Message Area Selection" >/dev/null
t0=$(now_ms); tm send-keys -t mv Down Enter
open_ms=$(wait_for "$t0" "Area: LONG")
t0=$(now_ms); tm send-keys -t mv End
end_ms=$(wait_for "$t0" "10000")
echo "10000-line message: opened and shown in ${open_ms} ms, End drawn in ${end_ms} ms (including tmux round trips)"
echo "MVRead peak memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
tm send-keys -t mv q
