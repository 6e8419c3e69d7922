#!/bin/sh
# The launcher's arguments come from the universal C run time's split in its unexpanded mode,
# _configure_wide_argv(1). Wine's ucrtbase expands no wildcard in either mode, so the end-to-end
# *.txt case cannot tell the modes apart here; Wine's relay trace of the call itself can.
#   argument_split.sh <state folder> <wine> <launcher> <probe> <work folder>
set -eu
state=$1 wine=$2 launcher=$3 probe=$4 work=$5

rm -rf "$work"
mkdir -p "$work/data/bin"
cp "$launcher" "$work/Torvane.exe"
cp "$probe" "$work/data/bin/Torvane.exe"
: >"$work/a.txt"

. "$state/env"
cd "$work"
status=0
WINEDEBUG=+relay "$wine" "$work/Torvane.exe" '*.txt' </dev/null >/dev/null 2>"$work/relay.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: the launcher ended with $status"
  exit 1
fi

# The launcher's own call comes first: it starts nothing before its run time has split its
# command line.
first=$(grep -m1 'Call ucrtbase\._configure_wide_argv(' "$work/relay.log" || true)
case $first in
  *"_configure_wide_argv(00000001)"*) echo "unexpanded split: $first" ;;
  "") echo "FAIL: no call of ucrtbase._configure_wide_argv in the relay trace"; exit 1 ;;
  *) echo "FAIL: want mode 1, got: $first"; exit 1 ;;
esac
