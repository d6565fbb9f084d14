#!/usr/bin/env bash
# Every manual page in MAN_DIR renders without a single warning: through groff with all warnings on
# (tables through tbl), and through man -l as a user reads it.
# Usage: man_test.sh MAN_DIR
set -u
status=0
shopt -s nullglob
pages=("$1"/*.[1-8])
if [ ${#pages[@]} -eq 0 ]; then
    echo "no manual pages in $1"
    exit 1
fi
for page in "${pages[@]}"; do
    warnings=$(groff -t -ww -z -man "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: groff -t -ww -z -man warns:"; echo "$warnings"; status=1
    fi
    err=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$err" ] || ! MANPAGER=cat MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME'; then
        echo "$page: man -l:"; echo "$err"; status=1
    fi
done
[ $status -eq 0 ] && echo "${#pages[@]} pages render without warnings"
exit $status
