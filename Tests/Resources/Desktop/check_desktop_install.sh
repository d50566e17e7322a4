#!/usr/bin/env bash
# check_desktop_install.sh <build folder> <desktop entry> <scratch prefix>
set -euo pipefail
build="$1" entry="$2" prefix="$3"
desktop-file-validate "$entry"
grep -qx 'Exec=tavelin %U' "$entry"
grep -qx 'Categories=AudioVideo;Audio;Player;' "$entry"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --component desktop >/dev/null
for f in share/applications/tavelin.desktop share/icons/hicolor/scalable/apps/tavelin.svg \
         share/icons/hicolor/256x256/apps/tavelin.png; do
    [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
python3 - "$prefix/share/icons/hicolor/256x256/apps/tavelin.png" <<'PY'
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "not a PNG"
assert struct.unpack(">II", head[16:24]) == (256, 256), "not 256 x 256"
PY
rm -rf "$prefix"
echo "desktop entry and icons install"
