#!/usr/bin/env bash
# The demo: lays out a point whose boss is played by the test peer mvboss on a virtual modem (a pty
# at $MVPOLL_COM1), polls the boss with the real MVPoll, tosses what came with MVToss and opens
# MVRead on the new mail. The point stays afterwards, for MVToss, MVPack, MVConfig and MVRead.
#
#   run-demo.sh [BIN_DIR [POINT_DIR]]     defaults: build/bin and build/demo-point
#
# With DEMO_MODEM=tcp the boss answers on 127.0.0.1 instead, as a telnet server, and MVPoll calls
# it through its network modem (MVPOLL_COM1=tcp) and the phone book MVPoll.Net in the root.
#
# MVPoll is a menu program, so it is driven as a user would drive it: it runs in a tmux server of the
# demo's own, which this script sends the keys to. On a terminal the user watches it (attached read-
# only, keys a little slowed down: DEMO_PACE seconds, 0.7 by default); without one the script prints
# its steps. The console output of every program run lies in POINT_DIR/demo.log.
set -euo pipefail

bin=$(cd "${1:-build/bin}" && pwd)
point=${2:-build/demo-point}
on_terminal=false
[ -t 0 ] && [ -t 1 ] && on_terminal=true
if $on_terminal; then pace=${DEMO_PACE:-0.7}; else pace=${DEMO_PACE:-0}; fi
modem=${DEMO_MODEM:-pty}
case $modem in pty|tcp) ;; *) echo "DEMO_MODEM is pty or tcp, not $modem" >&2; exit 1;; esac
command -v tmux >/dev/null || { echo "The demo drives MVPoll in tmux: install tmux (make deps)." >&2; exit 1; }

# A point left by an earlier demo is laid out anew; any other directory is left alone.
if [ -e "$point" ] && [ ! -e "$point/.mvmsg-demo" ] && [ -n "$(ls -A "$point" 2>/dev/null)" ]; then
  echo "$point exists and is not a demo point: give another one (make demo DEMO_POINT=DIR)." >&2
  exit 1
fi
[ -e "$point/.mvmsg-demo" ] && rm -rf -- "$point"
mkdir -p "$point"
point=$(cd "$point" && pwd)
touch "$point/.mvmsg-demo"
log=$point/demo.log
com1=$point/peer/com1
socket=mvmsg-demo-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
peer_pid=
cleanup() {
  tm kill-server 2>/dev/null || true
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
say() { echo "== $*"; }
# Runs a console program of the suite in a directory, its output into the log.
run() {
  local dir=$1; shift
  echo "-- $* (in $dir)" >>"$log"
  (cd "$dir" && "$bin/$1" >>"$log" 2>&1) || { echo "$1 failed in $dir: see $log" >&2; exit 1; }
}

say "Laying out the demo point in $point"
(cd "$point" && "$bin/mkareas" poller)               # MVPoll.Cfg, TRELX.Dat, system 1 and its 1/
(cd "$point/1" && "$bin/mkareas" demo)               # the point's MVMsg.Cfg and areas, read already
run "$point/1" MVReIdx
mkdir -p "$point"/peer/{MAIL,SEND,RCV,WORK}
(cd "$point/peer" && "$bin/mkareas" boss)            # the boss's own message base with new mail
run "$point/peer" MVToss                             # packed into the boss's outbound, peer/SEND/
say "Mail waiting at the boss: $(cd "$point/peer/SEND" && echo *)"

if [ "$modem" = tcp ]; then
  "$bin/mvboss" --link "$point/peer/address" --tcp telnet --mail "$point/peer/SEND" --log "$point/peer/log" 2>>"$log" &
  peer_pid=$!
  for _ in $(seq 100); do [ -s "$point/peer/address" ] && break; sleep 0.05; done
  [ -s "$point/peer/address" ] || { echo "mvboss did not start: see $log" >&2; exit 1; }
  # 555-0100 is the boss's phone number in TRELX.Dat, as mkareas writes it.
  printf '# The boss, answering telnet calls on this machine\n555-0100 %s telnet\n' \
    "$(cat "$point/peer/address")" >"$point/MVPoll.Net"
  say "The boss answers telnet calls on $(cat "$point/peer/address"); MVPoll.Net: $(tail -n 1 "$point/MVPoll.Net")"
  com1=tcp
else
  "$bin/mvboss" --link "$com1" --mail "$point/peer/SEND" --log "$point/peer/log" 2>>"$log" &
  peer_pid=$!
  for _ in $(seq 100); do [ -L "$com1" ] && break; sleep 0.05; done
  [ -L "$com1" ] || { echo "mvboss did not start: see $log" >&2; exit 1; }
  say "The boss answers on the virtual modem $com1 (MVPOLL_COM1)"
fi

# MVPoll in its own 80x25 terminal; its exit status is kept.
status=$point/peer/mvpoll.status
tm new-session -d -x 80 -y 25 -s poll \
  "$(printf 'cd %q && LANG=C.UTF-8 MVPOLL_COM1=%q %q; echo $? >%q' "$point" "$com1" "$bin/MVPoll" "$status")" \; \
  set -g status off \; set -g window-size manual

screen() { tm capture-pane -p -t poll 2>/dev/null; }
# Waits for MVPoll's screen to show (or, with "gone", to lose) a text; ends the demo when it does not.
wait_for() {
  local text=$1 seconds=${2:-20} gone=${3:-}
  local until=$((SECONDS + seconds))
  while :; do
    if screen | grep -qF -- "$text"; then [ -z "$gone" ] && return 0; else [ -n "$gone" ] && return 0; fi
    if ((SECONDS >= until)) || ! tm has-session 2>/dev/null; then
      echo "demo: MVPoll's screen did not $([ -n "$gone" ] && echo lose || echo show) \"$text\":" >&2
      screen >&2 || true
      tm kill-server 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
}
key() { sleep "$pace"; tm send-keys -t poll "$@"; }
drive() {
  wait_for "Delete System"
  say "MVPoll: Initialize, pick the boss, Save and eXit in Session Control: the boss is queued"
  key i; wait_for "[ System Selection ]"
  key Enter; wait_for "[ Session Control ]"
  key x; wait_for "[ Session Control ]" 10 gone
  say "MVPoll: Poll at 00:00 (now): dial, handshake, the ID file, the mail out and in by ZMODEM"
  key p; wait_for "Start Polling At: 00:00"
  key F2; wait_for "[ Polling ]"
  wait_for "[ Polling ]" 120 gone
  say "MVPoll: the poll is over; eXit"
  key x
}

if $on_terminal; then
  echo
  echo "MVPoll opens next, driven by the demo: watch it queue the boss with Initialize"
  echo "and call it with Poll. Your keys are ignored; it ends by itself."
  sleep "$pace"; sleep "$pace"
  drive >>"$log" 2>&1 &
  driver=$!
  TMUX= tm attach-session -r -t poll >/dev/null || true
  wait "$driver" || { echo "The demo could not drive MVPoll: see $log" >&2; exit 1; }
else
  drive
fi
for _ in $(seq 100); do [ -s "$status" ] && break; sleep 0.1; done
[ "$(cat "$status" 2>/dev/null)" = 0 ] || { echo "MVPoll did not end normally: see $log" >&2; exit 1; }
grep -q "session end" "$point/peer/log/peer.log" || { echo "The poll did not complete: see $point/peer/log" >&2; exit 1; }
say "Received from the boss into 1/RCV/: $(cd "$point/1/RCV" && echo *)"

run "$point/1" MVToss
run "$point/1" MVLink
say "MVToss tossed the boss's mail: $(grep -o 'Messages Tossed: *[0-9]*' "$log" | tail -n 1)"

cd "$point/1"
if $on_terminal; then
  say "MVRead: Enter opens an area, Right shows the new message, Q leaves"
  sleep "$pace"; sleep "$pace"
  "$bin/MVRead" || true
else
  echo "MVRead needs a terminal: run 'make demo' in one."
fi

cat <<EOF

The demo point stays in $point:
  MVPoll.Cfg, TRELX.Dat  MVPoll's root, with the boss as system 1
  1/                     the point's mail from the boss: MVMsg.Cfg, MAIL/, SEND/, ...
  peer/                  the boss's side: its message base, mvboss's log
  demo.log               the console output of every program the demo ran
Try next:
  cd $point/1; PATH=$bin:\$PATH
  MVRead      E writes a message (in \$EDITOR, else vi), Q leaves
  MVToss      packs what you wrote into SEND/ for the next poll
  MVPack      applies each area's limits (here 200 messages, 30 days)
  MVConfig    edits MVMsg.Cfg and the limits
The README's "The demo" tells how to poll again, and how to set up a real point.
EOF
