#!/usr/bin/env python3
"""Draws bg_FAL.png, the countdown window's background (311 x 400).

Standard library only. Run it from anywhere; it writes the PNG beside itself.
The corners outside the rounded outline are RGB(255, 0, 255): the window cuts
that colour out of its border strips to get its shape.
"""
import os
import struct
import zlib

WIDTH, HEIGHT = 311, 400
RADIUS = 8  # stays inside the 8-pixel strips the window scans
KEY = (255, 0, 255)
OUTLINE = (70, 92, 118)
CAPTION = 34
VIDEO = (18, 60, 275, 208)  # x, y, width, height of the picture frame


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def outside_corner(x, y):
    cx = RADIUS if x < RADIUS else WIDTH - RADIUS if x >= WIDTH - RADIUS else None
    cy = RADIUS if y < RADIUS else HEIGHT - RADIUS if y >= HEIGHT - RADIUS else None
    if cx is None or cy is None:
        return False
    dx, dy = x + 0.5 - cx, y + 0.5 - cy
    return dx * dx + dy * dy > RADIUS * RADIUS


def on_outline(x, y):
    neighbours = ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))
    return any(not (0 <= nx < WIDTH and 0 <= ny < HEIGHT) or outside_corner(nx, ny) for nx, ny in neighbours)


def pixel(x, y):
    if outside_corner(x, y):
        return KEY
    if on_outline(x, y) or y == CAPTION:
        return OUTLINE
    if y < CAPTION:
        return mix((52, 70, 92), (38, 52, 70), y / CAPTION)
    vx, vy, vw, vh = VIDEO
    if vx <= x < vx + vw and vy <= y < vy + vh:
        return (8, 12, 16)
    return mix((28, 38, 52), (12, 17, 24), (y - CAPTION) / (HEIGHT - CAPTION))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bg_FAL.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
