#!/bin/sh
# Makes docs/not-found-dialog.png and docs/start-failure-dialog.png: each dialog as Wine draws it,
# shown by a real launcher in a Wine session of its own, on a virtual desktop (so that Wine draws
# the caption and frame itself) with a Japanese font linked in for the headlines.
#   docs/make-pictures.sh [build folder]     (default: build; it must hold a built tree)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
cd "$repo"
launcher="$build/tools/launcher/Torvane.exe"
driver="$build/tests/launch/dialog_driver.exe"
for file in "$launcher" "$driver"; do
  [ -f "$file" ] || { echo "missing $file: build first (cmake --build $build)" >&2; exit 1; }
done

# Wine's own fonts draw the caption's close box (Marlett) and the dialog text as on Windows; Noto
# Sans CJK JP draws the Japanese headlines. Only the pictures need them, so only this script
# installs them.
if [ ! -f /usr/share/wine/fonts/marlett.ttf ] || ! fc-list | grep -q 'Noto Sans CJK JP'; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    fonts-wine fonts-noto-cjk fontconfig >/dev/null
fi

state=$(mktemp -d /tmp/torvane-pictures.XXXXXX)
trap 'sh "$repo/tests/wine/session.sh" stop "$state"; rm -rf "$state"' EXIT
sh tests/wine/session.sh start "$state" >/dev/null
# shellcheck disable=SC1091
. "$state/env"
wine=/usr/lib/wine/wine64

# Wine reads its own fonts from the prefix here, not from where Debian installs them.
cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
  "$WINEPREFIX/drive_c/windows/Fonts/"

# Wine's dialog font has no Japanese glyphs; link Noto Sans CJK JP (fonts-noto-cjk) behind it.
link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
  "$wine" reg add "$link" /v "$face" /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null 2>&1
done

# Two launcher folders as a user would have them: one whose data folder went missing, one whose
# data\bin\Torvane.exe is no program.
drive_c="$WINEPREFIX/drive_c"
mkdir -p "$drive_c/Torvane" "$drive_c/Broken/data/bin"
cp "$launcher" "$drive_c/Torvane/Torvane.exe"
cp "$launcher" "$drive_c/Broken/Torvane.exe"
printf 'This is no program.\r\n' >"$drive_c/Broken/data/bin/Torvane.exe"

picture() {  # <launcher folder> <png name>
  bmp="$state/$2.bmp"
  # The driver ends with the launcher's exit code, 1 or 2 here; the picture is what counts.
  "$wine" explorer /desktop=pictures,640x360 "$driver" "picture=Z:$(echo "$bmp" | tr / '\\\\')" \
    "C:\\$1\\Torvane.exe" || true
  [ -f "$bmp" ] || { echo "no picture of the dialog in $1" >&2; exit 1; }
  python3 - "$bmp" "docs/$2.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
offset, = struct.unpack_from('<I', data, 10)
width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
assert bits == 24 and height > 0
stride = (width * 3 + 3) & ~3
rows = []
for y in range(height):
    row = data[offset + (height - 1 - y) * stride:][:width * 3]
    rgb = bytearray(row)
    rgb[0::3], rgb[2::3] = row[2::3], row[0::3]
    rows.append(b'\0' + bytes(rgb))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
  echo "wrote docs/$2.png"
}

picture Torvane not-found-dialog
picture Broken start-failure-dialog
