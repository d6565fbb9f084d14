#!/usr/bin/env bash
# The demo: lays out a point's root with mail in a throw-away folder and runs the suite on it.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-demo-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{MAIL,SEND,RCV,WORK}
head -c 512 /dev/zero > "$root/MVMsg.Cfg"
cd "$root"
echo "Demo point in $root"
"$bin/MVReIdx"
