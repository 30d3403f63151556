#!/usr/bin/env python3
"""Writes perekod.ico, the program's icon: a page with a folded corner and a Cyrillic and a Latin
letter joined by an arrow (the about box's picture in small), at 16, 32 and 48 pixels.
Run from this directory when the picture changes; the .ico is kept in the repository."""
import struct

# 5 by 7 glyphs, '#' drawn.
YA = [".####", "#...#", "#...#", ".####", "..#.#", ".#..#", "#...#"]
A = [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"]


def draw(size):
    s = size / 32.0
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            px[y][x] = c

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0), int(y1)):
            for x in range(int(x0), int(x1)):
                put(x, y, c)

    black, white, grey = (0, 0, 0, 255), (255, 255, 255, 255), (160, 160, 160, 255)
    left, top, right, bottom, fold = round(4 * s), round(1 * s), round(28 * s), round(31 * s), round(7 * s)
    for y in range(top, bottom):
        for x in range(left, right):
            if x - (right - fold) > y - top:  # cut corner
                continue
            edge = x in (left, right - 1) or y in (top, bottom - 1) or x - (right - fold) == y - top
            put(x, y, black if edge else white)
    for y in range(top, top + fold):  # the folded-over corner
        for x in range(right - fold, right - fold + (y - top) + 1):
            put(x, y, grey if x != right - fold and y != top + fold - 1 else black)
    cell = max(1, round(2 * s))

    def glyph(g, x0, y0, c):
        for gy, row in enumerate(g):
            for gx, ch in enumerate(row):
                if ch == "#":
                    rect(x0 + gx * cell, y0 + gy * cell, x0 + (gx + 1) * cell, y0 + (gy + 1) * cell, c)

    gw = 5 * cell
    gap = max(2, round(4 * s))
    x_ya = (size - (2 * gw + gap)) // 2
    y_gl = round(9 * s)
    glyph(YA, x_ya, y_gl, (160, 0, 0, 255))
    glyph(A, x_ya + gw + gap, y_gl, (0, 0, 176, 255))
    if size >= 32:  # lines of text
        for y in range(round(26 * s), bottom - 2, max(2, round(2 * s))):
            rect(left + 3 * s, y, right - 4 * s, y + 1, (96, 96, 96, 255))
    return px


def image(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(px) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


sizes = [16, 32, 48]
images = [image(n) for n in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for n, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b"".join(images)
open("perekod.ico", "wb").write(out)
