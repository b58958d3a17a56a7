#!/usr/bin/python3
"""Draws the media grid's pictures as 32-bit BMP files (alpha kept): the star strip (empty, full),
the no-cover picture, the default view and group glyphs and the editor's two arrows. Run it
after changing a picture; the BMP files are committed."""
import math
import struct
import sys
from pathlib import Path


def bmp(path, w, h, pixel):
    rows = []
    for y in range(h - 1, -1, -1):
        row = b"".join(struct.pack("<BBBB", *pixel(x, y)) for x in range(w))
        rows.append(row)
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    Path(path).write_bytes(b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + header + data)


def inside(px, py, poly):
    hit = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def coverage(x, y, poly, n=4):
    return sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n, poly) for i in range(n) for j in range(n)) / (n * n)


def star(cx, cy, r_out, r_in):
    return [(cx + (r_out if k % 2 == 0 else r_in) * math.sin(k * math.pi / 5),
             cy - (r_out if k % 2 == 0 else r_in) * math.cos(k * math.pi / 5)) for k in range(10)]


def premultiplied(bgr, a):
    return tuple(int(c * a / 255) for c in bgr) + (a,)


out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
S = 16
shape = star(7.5, 8.3, 7.4, 3.0)
inner = star(7.5, 8.3, 5.6, 2.1)


def stars(x, y):
    frame, fx = divmod(x, S)
    a = coverage(fx, y, shape)
    if a == 0:
        return (0, 0, 0, 0)
    if frame == 1:  # full: gold with a darker rim
        fill = (0x1C, 0xB4, 0xF5) if coverage(fx, y, inner) > 0.5 else (0x10, 0x80, 0xC8)
    else:  # empty: a grey outline around a light inside
        fill = (0xE8, 0xE8, 0xE8) if coverage(fx, y, inner) > 0.5 else (0x9C, 0x9C, 0x9C)
    return premultiplied(fill, int(255 * a))


bmp(out / "MediaGridStars.bmp", 2 * S, S, stars)


def nocover(x, y):
    # A light square with a disc and its hole: a record with no sleeve.
    d = math.hypot(x - 63.5, y - 63.5)
    if d < 6:
        return (0xEE, 0xEE, 0xEE, 255)
    if d < 18:
        return (0xB8, 0x9A, 0x7A, 255)
    if d < 54:
        shade = 0x44 + (int(d) % 6 == 0) * 0x10
        return (shade, shade, shade, 255)
    return (0xEE, 0xEE, 0xEE, 255)


bmp(out / "MediaGridNoCover.bmp", 128, 128, nocover)


def noglyph(x, y):
    # A folder outline.
    body = 4 <= x <= 27 and 9 <= y <= 26
    tab = 4 <= x <= 13 and 6 <= y <= 9
    if body or tab:
        edge = x in (4, 27) or y in (6, 26) or (y == 9 and x >= 13) or (tab and x == 13)
        return (0x30, 0x60, 0x90, 255) if edge else (0x60, 0xC0, 0xF0, 255)
    return (0, 0, 0, 0)


bmp(out / "MediaGridNoGlyph.bmp", 32, 32, noglyph)


def nogroup(x, y):
    # Three stacked bars: levels of a grouping.
    for i, top in enumerate((7, 14, 21)):
        if top <= y < top + 4 and 4 + 4 * i <= x <= 27:
            return (0x70, 0x70, 0x70, 255)
    return (0, 0, 0, 0)


bmp(out / "MediaGridNoGroup.bmp", 32, 32, nogroup)


def arrows(x, y):
    # Two 10 x 10 frames: a right arrow (include), a left arrow (exclude).
    frame, fx = divmod(x, 10)
    if frame == 1:
        fx = 9 - fx
    if abs(y - 4.5) <= fx - 1.5 and fx <= 7 or (3 <= y <= 6 and 1 <= fx <= 4):
        return (0, 0, 0, 255)
    return (0, 0, 0, 0)


bmp(out / "MediaGridArrows.bmp", 20, 10, arrows)


def grp_album(x, y):
    # A disc with its hole.
    d = math.hypot(x - 15.5, y - 15.5)
    if d < 3:
        return (0, 0, 0, 0)
    if d < 6:
        return (0xD0, 0xD0, 0xD0, 255)
    if d < 14:
        return (0x50, 0x50, 0x50, 255)
    return (0, 0, 0, 0)


def grp_artist(x, y):
    # A head over shoulders.
    if math.hypot(x - 15.5, y - 10.5) < 6:
        return (0x40, 0x70, 0xB0, 255)
    if y >= 18 and y <= 28 and math.hypot(x - 15.5, y - 30) < 12:
        return (0x40, 0x70, 0xB0, 255)
    return (0, 0, 0, 0)


def grp_date(x, y):
    # A calendar page: a red band over a white sheet with a grid of days.
    if not (4 <= x <= 27 and 5 <= y <= 27):
        return (0, 0, 0, 0)
    if y <= 10:
        return (0x30, 0x30, 0xC0, 255)
    if x in (4, 27) or y == 27 or (x - 4) % 6 == 0 or (y - 10) % 6 == 0:
        return (0x80, 0x80, 0x80, 255)
    return (0xFF, 0xFF, 0xFF, 255)


def grp_genre(x, y):
    # A note: a head and a stem with its flag.
    if math.hypot((x - 11.5) / 1.3, y - 23.5) < 4:
        return (0x20, 0x90, 0x30, 255)
    if 15 <= x <= 16 and 6 <= y <= 23:
        return (0x20, 0x90, 0x30, 255)
    if 16 <= x <= 23 and 6 <= y <= 9 + (x - 16) // 3:
        return (0x20, 0x90, 0x30, 255)
    return (0, 0, 0, 0)


bmp(out / "MediaGridGroupAlbum.bmp", 32, 32, grp_album)
bmp(out / "MediaGridGroupArtist.bmp", 32, 32, grp_artist)
bmp(out / "MediaGridGroupDate.bmp", 32, 32, grp_date)
bmp(out / "MediaGridGroupGenre.bmp", 32, 32, grp_genre)
