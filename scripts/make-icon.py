#!/usr/bin/env python3
"""Draws the application icon (a network board: a chip with pins and a link arc) and writes it as a
Windows .ico with 16, 32 and 48 pixel images, or as the PNG images of the desktop icon theme.
Run from the project root:
    scripts/make-icon.py                      resources/appicon.ico
    scripts/make-icon.py --hicolor <folder>   <folder>/<n>x<n>/apps/<icon name>.png for each theme size"""
import math
import os
import struct
import sys
import zlib

# The name desktop entries and the package use for the icon.
ICON_NAME = "com.korvane.KRVDeviceManager"
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)


def pixel(x, y, size):
    """RGBA of one pixel; coordinates scaled to a 48-unit drawing."""
    u, v = (x + 0.5) * 48.0 / size, (y + 0.5) * 48.0 / size
    # Rounded navy tile.
    r = 9.0
    cx, cy = min(max(u, r), 48 - r), min(max(v, r), 48 - r)
    if math.hypot(u - cx, v - cy) > r:
        return (0, 0, 0, 0)
    colour = (22, 44, 92, 255)
    # Chip body with pins on each side.
    if 14 <= u <= 34 and 16 <= v <= 36:
        colour = (236, 240, 246, 255)
        if 19 <= u <= 29 and 21 <= v <= 31:
            colour = (245, 130, 32, 255)
    elif (10 <= u < 14 or 34 < u <= 38) and (int(v) % 5 in (0, 1)) and 18 <= v <= 34:
        colour = (190, 200, 214, 255)
    # Link arc above the chip.
    d = math.hypot(u - 24, v - 16)
    if v < 13 and 6.5 <= d <= 9.0:
        colour = (245, 130, 32, 255)
    return colour


def bmp_image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha carries transparency
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def png_image(size):
    """An 8-bit RGBA PNG, written without any imaging library."""
    raw = b"".join(b"\x00" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_hicolor(folder):
    for size in HICOLOR_SIZES:
        apps = os.path.join(folder, "%dx%d" % (size, size), "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, ICON_NAME + ".png"), "wb") as f:
            f.write(png_image(size))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        write_hicolor(sys.argv[2])
        return
    sizes = (16, 32, 48)
    images = [bmp_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = sys.argv[1] if len(sys.argv) > 1 else "resources/appicon.ico"
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
