#!/usr/bin/env bash
# The build installed as `make install` lays it out, into a throw-away DESTDIR: the programs in
# bin/, their pages in share/man/man1 and mvmsg(5) in share/man/man5; the installed MVToss answers
# --version in an empty directory; man -l reads every installed page; `make uninstall` with the same
# DESTDIR removes all of it.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR PROGRAM...
set -eu
build=$1 source=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dest=$tmp/dest prefix=/usr/local
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

for program in "$@"; do
    [ -x "$dest$prefix/bin/$program" ] || fail "$program not installed"
    [ -f "$dest$prefix/share/man/man1/$program.1" ] || fail "$program.1 not installed"
done
[ -f "$dest$prefix/share/man/man5/mvmsg.5" ] || fail "mvmsg.5 not installed"
installed=$(cd "$dest$prefix" && find . -type f | sort)
expected=$( (for p in "$@"; do echo "./bin/$p"; echo "./share/man/man1/$p.1"; done; echo ./share/man/man5/mvmsg.5) | sort)
[ "$installed" = "$expected" ] || fail "installed files differ: $installed"

mkdir "$tmp/empty"
version=$(cd "$tmp/empty" && "$dest$prefix/bin/MVToss" --version) || fail "MVToss --version exits $?"
[ "$version" = "MVToss v1.01" ] || fail "MVToss --version says '$version'"

for page in "$dest$prefix"/share/man/man*/*; do
    err=$(MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$err" ] || fail "man -l $page: $err"
done

make -s -C "$source" uninstall DESTDIR="$dest" PREFIX="$prefix" >/dev/null
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "left after make uninstall: $left"
echo "installed, ran and uninstalled $# programs"
