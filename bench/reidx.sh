#!/usr/bin/env bash
# MVReIdx over one area of 200,000 messages of mixed sizes: seconds, peak memory, and the ratio to
# reading the area file once with a warm cache (the physical limit of a rebuild).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
bin=$(cd "$1" && pwd)
gen="$bin/../bench/mkarea"
count=${REIDX_COUNT:-200000}
root=$(mktemp -d "${TMPDIR:-/tmp}/mvmsg-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT
point_root "$root"
"$gen" "$root/MAIL/BENCH.Msg" "$count" 1
cd "$root"
size=$(stat -c %s MAIL/BENCH.Msg)
cat MAIL/BENCH.Msg > /dev/null
t0=$(date +%s.%N); cat MAIL/BENCH.Msg > /dev/null; t1=$(date +%s.%N)
/usr/bin/time -f '%e %M' -o time.txt "$bin/MVReIdx" > /dev/null
read -r secs peak_kb < time.txt
cat_secs=$(echo "$t1 - $t0" | bc -l)
printf 'MVReIdx: %d messages, %.1f MB area file\n' "$count" "$(echo "$size / 1048576" | bc -l)"
printf '  reindex   %.3f s, peak memory %d KB\n' "$secs" "$peak_kb"
printf '  cat once  %.3f s\n' "$cat_secs"
printf '  ratio     %.2fx\n' "$(echo "$secs / $cat_secs" | bc -l)"
