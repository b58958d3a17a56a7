#!/usr/bin/env python3
"""Paints the core dialogs' pictures and writes them as 32-bit BMPs with straight alpha:

- PluginsViewPackage.bmp: 32 x 96, three frames stacked top to bottom: the package, the
  overlay of a plug-in switched off (a grey badge with a pause mark) and of a plug-in that
  failed (a red badge with an exclamation mark);
- PluginsViewCategories.bmp: 17 x 40, four badges of 17 x 10: add-on (blue, a plus), decoder
  (green, a play mark), visualization (violet, bars), sound processing (orange, a wave);
- PluginsViewSettings.bmp: 16 x 16, a gear;
- ShutdownIcon.bmp: 32 x 32, the shut-down countdown's picture: a power sign on a dark blue disc.

Usage: make_core_pictures.py <folder>
"""
import math
import os
import struct
import sys

SS = 4


def write_bmp(path, width, height, pixel):
    rows = []
    for y in range(height):
        row = b""
        for x in range(width):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    data = b"".join(reversed(rows))  # bottom-up
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)))
        f.write(header + data)


def sample(layers, px, py):
    """layers: (inside(x, y), (r, g, b)) painted in order; supersampled coverage and colour."""
    acc = [0.0, 0.0, 0.0]
    cover = 0
    for sy in range(SS):
        for sx in range(SS):
            x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
            colour = None
            for inside, rgb in layers:
                if inside(x, y):
                    colour = rgb
            if colour is not None:
                cover += 1
                for i in range(3):
                    acc[i] += colour[i]
    if cover == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / cover), round(acc[1] / cover), round(acc[2] / cover), round(255 * cover / (SS * SS)))


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                c = not c
        return c
    return inside


# --- The package and its two overlays -------------------------------------------------------

PACKAGE = [
    (polygon([(3, 10), (16, 4), (29, 10), (16, 16)]), (222, 184, 135)),   # lid
    (polygon([(3, 10), (16, 16), (16, 30), (3, 24)]), (188, 143, 96)),    # left side
    (polygon([(16, 16), (29, 10), (29, 24), (16, 30)]), (160, 118, 76)),  # right side
    (polygon([(9, 7), (11, 6), (24, 12.5), (22, 13.5)]), (245, 232, 200)),  # tape on the lid
    (polygon([(22, 13.5), (24, 12.5), (24, 18.5), (22, 19.5)]), (230, 214, 180)),
]
OFF = [
    (circle(24, 24, 7.5), (255, 255, 255)),
    (circle(24, 24, 6.5), (130, 130, 130)),
    (box(21, 20.5, 22.6, 27.5), (255, 255, 255)),
    (box(25.4, 20.5, 27, 27.5), (255, 255, 255)),
]
FAILED = [
    (circle(24, 24, 7.5), (255, 255, 255)),
    (circle(24, 24, 6.5), (205, 40, 40)),
    (box(23.1, 19.5, 24.9, 25.5), (255, 255, 255)),
    (circle(24, 27.6, 1.1), (255, 255, 255)),
]


def package_pixel(x, y):
    frame, fy = divmod(y, 32)
    return sample([PACKAGE, OFF, FAILED][frame], x, fy)


# --- Category badges -----------------------------------------------------------------------

def pill(rgb):
    return (rounded(0.5, 0.5, 16.5, 9.5, 3), rgb)


WHITE = (255, 255, 255)
BADGES = [
    [pill((52, 120, 220)), (box(7.7, 2, 9.3, 8), WHITE), (box(5.5, 4.2, 11.5, 5.8), WHITE)],
    [pill((50, 150, 75)), (polygon([(6, 2), (12, 5), (6, 8)]), WHITE)],
    [pill((140, 75, 195)), (box(4, 5, 5.6, 8), WHITE), (box(7.7, 2, 9.3, 8), WHITE), (box(11.4, 3.5, 13, 8), WHITE)],
    [pill((230, 125, 25)), (lambda x, y: abs(y - 5 - 2.2 * math.sin((x - 3) / 11 * 2 * math.pi)) <= 0.9 and 3 <= x <= 14, WHITE)],
]


def badge_pixel(x, y):
    frame, fy = divmod(y, 10)
    return sample(BADGES[frame], x, fy)


# --- The settings gear ----------------------------------------------------------------------

def gear(x, y):
    dx, dy = x - 8, y - 8
    r = math.hypot(dx, dy)
    if r <= 2.2:
        return False
    a = math.atan2(dy, dx)
    tooth = (math.cos(a * 8) > 0.3)
    return r <= (7.2 if tooth else 5.6)


def settings_pixel(x, y):
    return sample([(gear, (80, 86, 96))], x, y)


# --- The shut-down countdown's picture -------------------------------------------------------

def power_ring(x, y):
    dx, dy = x - 16, y - 16.5
    r = math.hypot(dx, dy)
    # The ring, open at the top.
    return 6.3 <= r <= 8.7 and not (dy < 0 and abs(dx) < 4.5)


SHUTDOWN = [
    (circle(16, 16, 15), (255, 255, 255)),
    (circle(16, 16, 14), (36, 72, 140)),
    (power_ring, (255, 255, 255)),
    (box(14.8, 6, 17.2, 16), (255, 255, 255)),
]


def shutdown_pixel(x, y):
    return sample(SHUTDOWN, x, y)


def main():
    folder = sys.argv[1]
    write_bmp(os.path.join(folder, "PluginsViewPackage.bmp"), 32, 96, package_pixel)
    write_bmp(os.path.join(folder, "PluginsViewCategories.bmp"), 17, 40, badge_pixel)
    write_bmp(os.path.join(folder, "PluginsViewSettings.bmp"), 16, 16, settings_pixel)
    write_bmp(os.path.join(folder, "ShutdownIcon.bmp"), 32, 32, shutdown_pixel)


main()
