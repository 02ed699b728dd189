#!/usr/bin/env python3
"""Draws the application icons that the bundle settings name (icons/): the
program's mark, a red square with rounded corners and a white "T", at each
size the packaging needs, as PNG files and as the .icns and .ico containers.

The window's own 32 by 32 icon is a constant of the program (src/config); this
draws the same mark, smoothed, for any size. Run it again after changing the
mark:  python3 scripts/make_icons.py [folder]   (default: icons/ of the checkout)
"""

import os
import struct
import sys
import zlib

RED = (220, 38, 38)
SAMPLES = 4  # per pixel and axis, for the soft edges

# In units of the 32 by 32 design: the square and its corner radius, and the mark.
MARGIN, SQUARE, RADIUS = 2.0, 28.0, 7.0
BAR = (9.0, 9.0, 23.0, 13.0)     # left, top, right, bottom
STEM = (14.0, 13.0, 18.0, 23.0)


def in_square(x, y):
    lo, hi = MARGIN, MARGIN + SQUARE
    if not (lo <= x < hi and lo <= y < hi):
        return False
    cx = min(max(x, lo + RADIUS), hi - RADIUS)
    cy = min(max(y, lo + RADIUS), hi - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_box(box, x, y):
    left, top, right, bottom = box
    return left <= x < right and top <= y < bottom


def pixels(size):
    """Straight-alpha RGBA rows of the mark at `size` by `size`."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            covered = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if in_square(x, y):
                        covered += 1
                        if in_box(BAR, x, y) or in_box(STEM, x, y):
                            white += 1
            if covered == 0:
                row += b"\0\0\0\0"
                continue
            w = white / covered
            row += bytes(round(c + (255 - c) * w) for c in RED)
            row.append(round(255 * covered / SAMPLES ** 2))
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(entries):
    """An Apple icon container of PNG entries: (type, size) pairs."""
    body = b""
    for kind, size in entries:
        data = png(size)
        body += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(sizes):
    """A Windows icon container of PNG entries."""
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "icons")
    os.makedirs(folder, exist_ok=True)
    files = {
        "32x32.png": png(32),
        "128x128.png": png(128),
        "128x128@2x.png": png(256),
        "icon.icns": icns([(b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]),
        "icon.ico": ico([16, 24, 32, 48, 64, 256]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
