#!/bin/sh
# Builds the launcher and shows it at work under Wine, with no one at the screen:
#   1. a distribution folder with the probe as data\bin\Torvane.exe: the launcher is started with a
#      few arguments and ends with 0; the probe prints what it received and where it ran;
#   2. the same folder without its data folder: the launcher shows its not-found dialog, which is
#      read and dismissed by program, and ends with 1.
#   tools/demo.sh [build folder]      (default: build, the preset's)
# Exits 0 when both went as described.
set -eu
cd "$(dirname "$0")/.."

log=$(mktemp /tmp/torvane-demo-build.XXXXXX)
echo "Building the launcher, the probe and the dialog driver ..."
if [ $# -gt 0 ]; then
  build=$1
  configure="cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-clang.cmake -DCMAKE_BUILD_TYPE=Release"
else
  build=build
  configure="cmake --preset default"
fi
if ! { $configure && cmake --build "$build" --target Torvane probe dialog_driver; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"

state=$(mktemp -d /tmp/torvane-demo.XXXXXX)
trap 'sh tests/wine/session.sh stop "$state"; rm -rf "$state"' EXIT INT TERM
echo "Starting a Wine session (Xvfb, fresh prefix) ..."
sh tests/wine/session.sh start "$state" >/dev/null
# shellcheck disable=SC1091
. "$state/env"
wine=/usr/lib/wine/wine64

# The distribution folder as a user extracts it, at C:\Torvane.
site="$WINEPREFIX/drive_c/Torvane"
mkdir -p "$site/data/bin"
cp "$build/tools/launcher/Torvane.exe" "$site/Torvane.exe"
cp "$build/tests/probe.exe" "$site/data/bin/Torvane.exe"
echo
printf '%s\n' 'C:\Torvane\Torvane.exe              the launcher' \
  'C:\Torvane\data\bin\Torvane.exe     the main executable (here: the probe)'

echo
printf '%s\n' '1. Started from C:\ with the arguments [report.txt] [My Files\plan 2.txt] [] [say "hi"] [*.txt]'
status=0
(cd "$WINEPREFIX/drive_c" &&
  TORVANE_PROBE_RECORD='C:\Torvane\record.bin' "$wine" 'C:\Torvane\Torvane.exe' \
    report.txt 'My Files\plan 2.txt' '' 'say "hi"' '*.txt') || status=$?
echo "   launcher exit code: $status"
[ "$status" -eq 0 ] || exit 1
i=0
while [ ! -f "$site/record.bin" ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || { echo "   the probe wrote nothing" >&2; exit 1; }
  sleep 0.1
done
python3 - "$site/record.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while at + 4 <= len(data):
    count, = struct.unpack_from('<I', data, at)
    at += 4
    fields.append(data[at:at + 2 * count].decode('utf-16-le', 'surrogatepass'))
    at += 2 * count
line, directory, _, _, *argv = fields
print('   the probe received the command line:', line)
print('   its working directory:', directory)
for number, argument in enumerate(argv):
    print('   argv[%d] = [%s]' % (number, argument))
expected = ['report.txt', 'My Files\\plan 2.txt', '', 'say "hi"', '*.txt']
sys.exit(0 if argv[1:] == expected and directory == 'C:\\Torvane' else 1)
PY

echo
echo "2. The data folder moved away: the not-found dialog, read off the screen and dismissed with OK"
mv "$site/data" "$site/data-moved"
status=0
"$wine" "$(printf 'Z:%s' "$(pwd)/$build/tests/launch/dialog_driver.exe" | tr '/' '\\')" ok \
  'C:\Torvane\Torvane.exe' >"$state/dialog.txt" || status=$?
sed 's/^/   /' "$state/dialog.txt"
[ "$status" -eq 1 ] || { echo "   expected exit code 1, got $status" >&2; exit 1; }
echo
echo "Done: exit code 0 after a start, 1 after the not-found dialog."
