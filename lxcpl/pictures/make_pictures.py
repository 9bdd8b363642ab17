#!/usr/bin/env python3
"""Draws the settings applet's pictures and icons with the standard library only.

Pictures (PNG): the page headers header0..header4 (240x26, resources 10000-10004) and their
high-resolution forms header0_hi..header4_hi (480x52, resources 11000-11004), the help picture help (resource 144, 16x16) and
help_hi (resource 143, 32x32), and the drop-down arrows arrow_open / arrow_closed (11x11, resources 163 and 164)
with their doubled forms arrow_closed_hi / arrow_open_hi (resources 165 and 166).
Icons (ICO with PNG entries): applet (101), mui_active (140) and mui_inactive (141), at 16, 32 and 64.

Each header is a horizontal gradient in its page's colour with soft diagonal bands at the right; the
title stands on its left part, so that part stays calm. Restyle by changing PALETTES.

Usage: make_pictures.py --out DIR [--preview OUT.png]
"""

import argparse
import math
import os
import struct
import zlib

# (left colour, right colour, band colour) of headers 0..4: light where the dark title stands.
PALETTES = [
    ((232, 240, 252), (70, 130, 210), (255, 255, 255)),   # General, Suggest words, Gestures
    ((232, 246, 236), (60, 160, 100), (255, 255, 255)),   # Full Screen Keyboard, Keyboard options
    ((230, 245, 248), (40, 150, 170), (255, 255, 255)),   # Keyboard
    ((240, 234, 250), (130, 95, 195), (255, 255, 255)),   # Numeric Keyboard, functions, version info
    ((252, 240, 228), (220, 130, 40), (255, 255, 255)),   # add-layout dialog
]


def png(w, h, rows, alpha=False):
    """rows: list of h lists of w (r, g, b) or (r, g, b, a) tuples."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px[:4] if alpha else px[:3])
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
        chunk(b"IEND", b"")


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def header(index, scale):
    left, right, band = PALETTES[index]
    w, h = 240 * scale, 26 * scale
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            t = x / (w - 1)
            c = lerp(left, right, t * t)
            # Diagonal bands over the right third, fading in.
            if t > 0.55:
                phase = ((x + y * 1.6) / (9.0 * scale)) % 2.0
                strength = 0.22 * min(1.0, (t - 0.55) / 0.3) * (0.5 + 0.5 * math.cos(phase * math.pi))
                c = lerp(c, band, strength)
            # A darker rule along the bottom edge sets the header off from the page.
            if y >= h - scale:
                c = lerp(c, right, 0.6)
            row.append(c)
        rows.append(row)
    return png(w, h, rows)


def disc_icon(size, fill, mark):
    """A round badge of `fill` with a mark: 'globe', 'check' or 'cross'."""
    rows = []
    c = (size - 1) / 2.0
    r = size * 0.46
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            a = max(0.0, min(1.0, r - d + 0.5))
            col = fill
            u, v = (x - c) / r, (y - c) / r
            ink = False
            lw = 0.13
            if mark == "globe":
                ink = abs(math.hypot(u, v) - 0.62) < lw * 0.7 or abs(u) < lw * 0.6 or abs(v) < lw * 0.6 or \
                    abs(math.hypot(u * 2.2, v) - 0.62 * 1.0) < lw * 0.9
            elif mark == "check":
                ink = abs((v - 0.1) - (u + 0.3)) < lw * 1.4 and -0.55 < u < -0.05 or \
                    abs((v - 0.1) + (u + 0.3) * 0.0 - (-1.1 * (u - 0.05) + 0.25)) < lw * 1.4 and -0.1 < u < 0.6
            elif mark == "cross":
                ink = (abs(u - v) < lw * 1.5 or abs(u + v) < lw * 1.5) and abs(u) < 0.5 and abs(v) < 0.5
            if ink:
                col = (255, 255, 255)
            row.append(col + (int(a * 255),))
        rows.append(row)
    return png(size, size, rows, alpha=True)


def ico(entries):
    """entries: list of (size, png bytes)."""
    head = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    dirs, blobs = b"", b""
    for size, data in entries:
        dirs += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return head + dirs + blobs


def arrow(size, down):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if down:
                inside = y >= size * 0.3 and y <= size * 0.7 and abs(x - (size - 1) / 2) <= (size * 0.7 - y)
            else:
                inside = x >= size * 0.3 and x <= size * 0.7 and abs(y - (size - 1) / 2) <= (size * 0.7 - x)
            row.append((0, 0, 0) if inside else (255, 255, 255))
        rows.append(row)
    return png(size, size, rows)


def help_picture(size):
    rows = []
    c = (size - 1) / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            row.append((30, 90, 200) if d < size * 0.46 else (255, 255, 255))
        rows.append(row)
    # A question mark drawn as blocks on a 8x8 grid.
    mark = ["..####..", ".##..##.", ".....##.", "....##..", "...##...", "...##...", "........", "...##..."]
    cell = size // 10
    ox = (size - 8 * cell) // 2
    for gy, line in enumerate(mark):
        for gx, ch in enumerate(line):
            if ch == "#":
                for yy in range(cell):
                    for xx in range(cell):
                        rows[ox + gy * cell + yy][ox + gx * cell + xx] = (255, 255, 255)
    return png(size, size, rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    def put(name, data):
        path = os.path.join(args.out, name)
        # Rewritten only when changed, so that the resources are not recompiled for nothing.
        if os.path.exists(path) and open(path, "rb").read() == data:
            return
        with open(path, "wb") as f:
            f.write(data)

    for i in range(5):
        put("header%d.png" % i, header(i, 1))
        put("header%d_hi.png" % i, header(i, 2))
    put("help.png", help_picture(16))
    put("help_hi.png", help_picture(32))
    put("arrow_open.png", arrow(11, True))
    put("arrow_closed.png", arrow(11, False))
    put("arrow_open_hi.png", arrow(22, True))
    put("arrow_closed_hi.png", arrow(22, False))
    put("applet.ico", ico([(s, disc_icon(s, (30, 100, 190), "globe")) for s in (16, 32, 64)]))
    put("mui_active.ico", ico([(s, disc_icon(s, (30, 150, 70), "check")) for s in (16, 32, 64)]))
    put("mui_inactive.ico", ico([(s, disc_icon(s, (150, 150, 150), "cross")) for s in (16, 32, 64)]))


if __name__ == "__main__":
    main()
