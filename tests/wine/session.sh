#!/bin/sh
# Starts or stops the Wine session that the tests run in: a virtual X display, a fresh
# WINEPREFIX and a persistent wineserver, all under one state folder of the build.
#   session.sh start|stop <state folder>
# A started session leaves <state folder>/env, the environment its Wine programs run in: source it.
# Wine's background services are started with every standard stream detached: they outlive the
# test that starts them and would hold ctest's pipes open, and ctest would wait for ever.
set -eu
action=$1
state=$2
wine_dir=/usr/lib/wine

stop() {
  if [ -d "$state/prefix" ]; then
    WINEPREFIX="$state/prefix" "$wine_dir/wineserver" -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
}

case "$action" in
  stop)
    stop
    rm -rf "$state/prefix"
    exit 0
    ;;
  start) ;;
  *) echo "usage: $0 start|stop <state folder>" >&2; exit 2 ;;
esac

stop
rm -rf "$state"
mkdir -p "$state"

# Xvfb takes the first free display number itself, under its own lock file, so that sessions
# started side by side never pick the same one; it writes the number to descriptor 3 once it
# accepts connections.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/xvfb.display" \
  </dev/null >"$state/xvfb.log" 2>&1 &
echo $! >"$state/xvfb.pid"
i=0
while [ ! -s "$state/xvfb.display" ]; do
  i=$((i + 1))
  if [ $i -ge 100 ] || ! kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    cat "$state/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=":$(cat "$state/xvfb.display")"

# What every Wine program of the session runs with; the runners source this file.
# No Mono or Gecko installers: they would ask on screen and are of no use to the tests.
cat >"$state/env" <<ENV
export WINEPREFIX='$state/prefix' DISPLAY='$display' WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
ENV
. "$state/env"
mkdir -p "$WINEPREFIX"
setsid "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
setsid "$wine_dir/wine64" wineboot -i </dev/null >"$state/wineboot.log" 2>&1
echo "Wine session ready: display $display, prefix $WINEPREFIX"
