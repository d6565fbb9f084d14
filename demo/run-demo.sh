#!/usr/bin/env bash
# The demo: lays out a point's root with mail in a throw-away folder and opens it in MVRead.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-demo-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{MAIL,SEND,RCV,WORK}
cd "$root"
# MVMsg.Cfg and the areas NETMAIL, FIDOTEST (a thread, quotes, control lines) and ANNOUNCE (empty).
"$bin/mkareas" demo
"$bin/MVReIdx"
echo "Demo point in $root"
if [ -t 0 ] && [ -t 1 ]; then
  "$bin/MVRead"
else
  echo "MVRead needs a terminal: run 'make demo' in one."
fi
