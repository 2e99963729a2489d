#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Renders orvanto.svg's shapes into orvanto-48.png (no image library needed).

The icon is built from rounded rectangles, rectangles, a circle and an axis-aligned
square-capped stroke; this draws the same geometry with 8x8 samples per pixel.
Run it again after changing the drawing: python3 make_icon_png.py [SIZE]
"""
import struct
import sys
import zlib

BG = (0x1E, 0x5A, 0x7A)
PIN = (0xE0, 0xB4, 0x3C)
BODY = (0xF2, 0xF5, 0xF7)


def rounded(x, y, w, h, r):
    def inside(px, py):
        if not (x <= px <= x + w and y <= py <= y + h):
            return False
        cx = min(max(px, x + r), x + w - r)
        cy = min(max(py, y + r), y + h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def rect(x, y, w, h):
    return lambda px, py: x <= px <= x + w and y <= py <= y + h


def circle(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def stroke(points, width):
    half = width / 2
    parts = []
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        parts.append(rect(min(x1, x2) - half, min(y1, y2) - half, abs(x2 - x1) + width, abs(y2 - y1) + width))
    return lambda px, py: any(p(px, py) for p in parts)


def shapes():
    yield rounded(2, 2, 60, 60, 12), BG
    for a in (21, 27, 33, 39):
        yield rect(a, 10, 4, 6), PIN
        yield rect(a, 48, 4, 6), PIN
        yield rect(10, a, 6, 4), PIN
        yield rect(48, a, 6, 4), PIN
    yield rounded(16, 16, 32, 32, 3), BODY
    yield circle(22, 22, 2.5), BG
    yield stroke([(20, 38), (25, 38), (25, 29), (32, 29), (32, 38), (39, 38), (39, 29), (44, 29)], 2.5), BG


def render(size):
    n = 8
    scale = 64 / size
    layers = list(shapes())
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(n):
                for si in range(n):
                    px = (i + (si + 0.5) / n) * scale
                    py = (j + (sj + 0.5) / n) * scale
                    colour = None
                    for inside, c in layers:
                        if inside(px, py):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(255 * acc[3] / (n * n))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) \
        + chunk(b"IEND", b"")


if __name__ == "__main__":
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 48
    with open(f"orvanto-{size}.png", "wb") as out:
        out.write(png(size, render(size)))
