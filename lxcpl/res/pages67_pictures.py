#!/usr/bin/env python3
"""Draws the Keyboard options page's track-bar end pictures into this folder with the standard library only.

pages67_min.png / pages67_max.png (12x12) and pages67_min_hi.png / pages67_max_hi.png (24x24): a short
and a tall wedge, the slow and the fast end of a track bar. Run again after restyling; the PNGs are kept
in the repository so that the build needs no extra step.
"""

import os
import struct
import zlib


def png(w, h, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
        chunk(b"IEND", b"")


def wedge(size, tall):
    """A wedge rising to the right: low for the Min end, full height for the Max end."""
    top = 0.15 if tall else 0.6
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            t = x / (size - 1)
            rise = 1.0 - (1.0 - top) * t          # the wedge's upper edge, as a fraction of the height
            inside = y / (size - 1) >= rise and y < size - 1 - size // 12
            row.append((60, 90, 150) if inside else (255, 255, 255))
        rows.append(row)
    return png(size, size, rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, size, tall in (("pages67_min.png", 12, False), ("pages67_max.png", 12, True),
                             ("pages67_min_hi.png", 24, False), ("pages67_max_hi.png", 24, True)):
        with open(os.path.join(here, name), "wb") as f:
            f.write(wedge(size, tall))


if __name__ == "__main__":
    main()
