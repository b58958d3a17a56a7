#!/usr/bin/env python3
"""Paints the validation label's glyphs (success, warning, error, critical warning; 16 x 16 each,
stacked top to bottom) and writes them as a 32-bit BMP with straight alpha.

Usage: make_validate_glyphs.py runtime/controls/res/ValidateGlyphs.bmp
"""
import math
import struct
import sys

SIZE, FRAMES, SS = 16, 4, 4


def inside_circle(x, y):
    return (x - 8) ** 2 + (y - 8) ** 2 <= 7.3 ** 2


def inside_triangle(x, y):
    # Apex at (8, 1), base from (0.8, 14.8) to (15.2, 14.8).
    if y > 14.8 or y < 1:
        return False
    half = (y - 1) / 13.8 * 7.2
    return abs(x - 8) <= half


def near_segment(x, y, ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= w


def check(x, y):
    return near_segment(x, y, 4.5, 8.5, 7, 11, 1.1) or near_segment(x, y, 7, 11, 11.5, 5, 1.1)


def cross(x, y):
    return near_segment(x, y, 5, 5, 11, 11, 1.1) or near_segment(x, y, 11, 5, 5, 11, 1.1)


def bang(x, y):
    return near_segment(x, y, 8, 5.5, 8, 9.5, 1.0) or math.hypot(x - 8, y - 12.2) <= 1.1


# (shape, body colour, mark, mark colour) in frame order.
GLYPHS = [
    (inside_circle, (46, 160, 67), check, (255, 255, 255)),
    (inside_triangle, (240, 180, 30), bang, (40, 30, 0)),
    (inside_circle, (210, 45, 45), cross, (255, 255, 255)),
    (inside_triangle, (200, 30, 30), bang, (255, 255, 255)),
]


def pixel(frame, px, py):
    shape, body, mark, ink = GLYPHS[frame]
    cover = marked = 0
    for sy in range(SS):
        for sx in range(SS):
            x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
            if shape(x, y):
                cover += 1
                if mark(x, y):
                    marked += 1
    if cover == 0:
        return (0, 0, 0, 0)
    k = marked / cover
    rgb = [round(b * (1 - k) + i * k) for b, i in zip(body, ink)]
    return (rgb[0], rgb[1], rgb[2], round(255 * cover / (SS * SS)))


def main():
    rows = []
    for y in range(SIZE * FRAMES):
        row = b""
        for x in range(SIZE):
            r, g, b, a = pixel(y // SIZE, x, y % SIZE)
            row += bytes((b, g, r, a))
        rows.append(row)
    data = b"".join(reversed(rows))  # bottom-up
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * FRAMES, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    with open(sys.argv[1], "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)))
        f.write(header + data)


main()
