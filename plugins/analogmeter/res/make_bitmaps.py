#!/usr/bin/python3
"""Draws the analog meter's four bitmaps (our own artwork) into this folder as BMP files:
BACKGROUND 164x75 24-bit, METER 82x150 (dial over cover) and LOGO 124x35 and GLOW 35x35, 32-bit
with straight alpha. Run it after changing the drawing; the build compiles the BMP files."""
import math
import os
import struct

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling


def write_bmp(name, rgba, alpha):
    h, w, _ = rgba.shape
    bpp = 32 if alpha else 24
    row = (w * bpp // 8 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b, a = (int(round(v)) for v in rgba[y, x])
            line += bytes([b, g, r]) + (bytes([a]) if alpha else b"")
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 54) + header + data)


def canvas(w, h):
    return np.zeros((h * SS, w * SS, 4))


def down(c):
    h, w, _ = c.shape
    c = c.reshape(h // SS, SS, w // SS, SS, 4)
    a = c[..., 3].mean(axis=(1, 3))
    rgb = (c[..., :3] * c[..., 3:4]).sum(axis=(1, 3)) / np.maximum(c[..., 3].sum(axis=(1, 3)), 1e-9)[..., None]
    return np.dstack([rgb, a])


def grid(c):
    h, w, _ = c.shape
    y, x = np.mgrid[0:h, 0:w]
    return (x + 0.5) / SS, (y + 0.5) / SS


def paint(c, mask, rgb, a=255.0):
    """Source-over of a colour through a 0..1 mask."""
    m = mask[..., None] * (a / 255.0)
    src = np.array(list(rgb) + [255.0])
    ca = c[..., 3:4] / 255.0
    out_a = m + ca * (1 - m)
    rgb_out = (src[:3] * m + c[..., :3] * ca * (1 - m)) / np.maximum(out_a, 1e-9)
    c[..., :3] = rgb_out
    c[..., 3:4] = out_a * 255.0


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = np.clip(x, x0 + r, x1 - r)
    cy = np.clip(y, y0 + r, y1 - r)
    return ((x - cx) ** 2 + (y - cy) ** 2 <= r * r).astype(float)


# A 5x7 font for the few letters the artwork writes.
FONT = {
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
}


def text(c, s, left, top, scale, rgb, a=255.0):
    x, y = grid(c)
    mask = np.zeros(x.shape)
    for i, ch in enumerate(s):
        for r, bits in enumerate(FONT[ch]):
            for k, bit in enumerate(bits):
                if bit == "1":
                    px = left + (i * 6 + k) * scale
                    py = top + r * scale
                    mask[(x >= px) & (x < px + scale) & (y >= py) & (y < py + scale)] = 1
    paint(c, mask, rgb, a)


def background():
    w, h = 164, 75
    c = canvas(w, h)
    x, y = grid(c)
    t = y / h
    c[..., 0] = 44 - 22 * t
    c[..., 1] = 47 - 22 * t
    c[..., 2] = 54 - 24 * t
    c[..., 3] = 255
    edge = ((x < 1) | (x > w - 1) | (y < 1) | (y > h - 1)).astype(float)
    paint(c, edge, (90, 96, 108))
    paint(c, ((x > 81.5) & (x < 82.5)).astype(float), (12, 13, 16))
    return down(c)


def dial_and_cover():
    w, h = 82, 75
    dial = canvas(w, h)
    x, y = grid(dial)
    face = rounded_rect(x, y, 3, 3, 79, 72, 5)
    paint(dial, face, (236, 226, 196))
    # A soft shade toward the bottom of the face.
    paint(dial, face * (y / h) ** 2, (160, 140, 100), 90)
    cx, cy = 41.0, 75.0
    r = np.hypot(x - cx, y - cy)
    ang = np.arctan2(cy - y, x - cx)
    rest, full = 2.17, 2.17 - 1.227875
    on_arc = (ang <= rest) & (ang >= full)
    paint(dial, (on_arc & (r >= 55) & (r <= 56.2)).astype(float), (40, 36, 30))
    red = (ang <= rest - 0.94) & (ang >= full)
    paint(dial, (red & (r >= 52) & (r <= 56.2)).astype(float), (200, 40, 30))
    for i in range(11):
        a = rest - i * (rest - full) / 10
        d = np.abs((x - cx) * math.sin(a) - (cy - y) * math.cos(a))
        length = 6 if i % 5 == 0 else 3.5
        tick = (d <= 0.6) & (r >= 56.2 - length) & (r <= 56.2) & on_arc | ((d <= 0.6) & (r >= 56.2 - length) & (r <= 56.2) & (np.abs(ang - a) < 0.05))
        paint(dial, tick.astype(float), (200, 40, 30) if a < rest - 0.94 else (40, 36, 30))
    text(dial, "VU", 35, 40, 1, (70, 62, 50))

    cover = canvas(w, h)
    x, y = grid(cover)
    cap = (np.hypot(x - 41, y - 67) <= 8).astype(float)
    paint(cover, cap, (28, 30, 34))
    paint(cover, (np.hypot(x - 40, y - 65) <= 4).astype(float) * cap, (80, 84, 92))
    paint(cover, ((y >= 70) & (y <= 72) & (x >= 3) & (x <= 79)).astype(float), (28, 30, 34))
    return np.vstack([down(dial), down(cover)])


def logo():
    w, h = 124, 35
    c = canvas(w, h)
    x, y = grid(c)
    text(c, "RASTOMEL", 14, 6, 2, (214, 222, 232))
    paint(c, ((y >= 24) & (y <= 26) & (x >= 14) & (x <= 110)).astype(float), (120, 200, 255), 200)
    return down(c)


def glow():
    w = h = 35
    c = canvas(w, h)
    x, y = grid(c)
    r = np.hypot(x - 17.5, y - 17.5) / 17.5
    paint(c, np.clip(1 - r, 0, 1) ** 2, (150, 215, 255))
    return down(c)


write_bmp("BACKGROUND", background(), False)
write_bmp("METER", dial_and_cover(), True)
write_bmp("LOGO", logo(), True)
write_bmp("GLOW", glow(), True)
