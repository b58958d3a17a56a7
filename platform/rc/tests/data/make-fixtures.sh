#!/bin/sh
# Remakes the picture files every.rc names (committed, so the build needs no ImageMagick):
# grey16.bmp, a 16-colour 8x8 BMP with the three greys the 3-D colour mapping replaces;
# two.ico, a 16 (red) and a 32 (blue) pixel 32-bit icon with a see-through corner; two.cur, the
# same pictures as a cursor file with hot spots (3,4) and (9,10).
set -eu
cd "$(dirname "$0")"
convert -size 8x8 xc:'rgb(192,192,192)' -fill 'rgb(128,128,128)' -draw 'rectangle 0,0 3,3' \
    -fill 'rgb(255,0,0)' -draw 'point 7,7' -fill 'rgb(223,223,223)' -draw 'point 6,0' \
    -type Palette -colors 16 -compress none BMP3:grey16.bmp
tmp=$(mktemp -d)
convert -size 16x16 xc:'rgb(255,0,0)' -alpha set -fill none -draw 'color 0,0 point' PNG32:"$tmp/r16.png"
convert -size 32x32 xc:'rgb(0,0,255)' -alpha set -fill none -draw 'color 0,0 point' PNG32:"$tmp/b32.png"
convert "$tmp/r16.png" "$tmp/b32.png" two.ico
rm -r "$tmp"
# A cursor file is an icon file of type 2 whose entries hold the hot spot where an icon's hold
# planes and bit count.
python3 - <<'PY'
import struct
d = bytearray(open('two.ico', 'rb').read())
struct.pack_into('<H', d, 2, 2)
struct.pack_into('<HH', d, 6 + 4, 3, 4)
struct.pack_into('<HH', d, 6 + 16 + 4, 9, 10)
open('two.cur', 'wb').write(d)
PY
