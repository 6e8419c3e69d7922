#!/bin/sh
# Prepares the tests' Wine session for the launch tests, or takes back what it changed:
#   fixture.sh setup|cleanup <state folder> <wine runner>
# - Windows are not handed to a window manager: Xvfb runs none, and Wine would wait two seconds
#   for one each time a window is hidden, so every dismissed message box would hold its launcher.
# - A drive letter for a launcher at a drive root: the first free one of R to Y, mapped to a fresh
#   folder of the build; the letter is written to <state folder>/launch-drive.
set -eu
action=$1
state=$2
runner=$3
devices="$state/prefix/dosdevices"
root="$state/launch-drive-root"

unmap() {
  if [ -f "$state/launch-drive" ]; then
    rm -f "$devices/$(cat "$state/launch-drive"):" "$state/launch-drive"
  fi
  rm -rf "$root"
}

case "$action" in
  setup)
    "$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    unmap
    mkdir -p "$root"
    for letter in r s t u v w x y; do
      # -n: an existing link to a folder fails instead of getting a link inside it.
      if ln -sn "$root" "$devices/$letter:" 2>/dev/null; then
        echo "$letter" >"$state/launch-drive"
        echo "launch tests: drive $letter: is $root"
        exit 0
      fi
    done
    echo "no free drive letter in $devices" >&2
    exit 1
    ;;
  cleanup) unmap ;;
  *) echo "usage: $0 setup|cleanup <state folder> <wine runner>" >&2; exit 2 ;;
esac
