#!/usr/bin/env python3
"""Draws the manager's taskbar icons at 16 and 32 pixels (32-bit with alpha):

manager.ico       a keyboard key in the product's orange with a white "A" on it;
manager_none.ico  the same key in grey, for no layout slot in use.
"""
import argparse
import os
import struct

# A 7x7 letter "A", scaled into the key's face.
LETTER = ["..XXX..",
          ".XX.XX.",
          "XX...XX",
          "XX...XX",
          "XXXXXXX",
          "XX...XX",
          "XX...XX"]


def pixel(size, x, y, face):
    """(r, g, b, a) of the icon at (x, y)."""
    edge = max(1, size // 16)
    if x < edge or y < edge or x >= size - edge or y >= size - edge:
        return (0, 0, 0, 0)
    inner = size - 2 * edge
    # The key: a rounded square with a darker bottom rim.
    corner = max(1, size // 8)
    cx, cy = x - edge, y - edge
    for (ox, oy) in ((corner, corner), (inner - 1 - corner, corner), (corner, inner - 1 - corner),
                     (inner - 1 - corner, inner - 1 - corner)):
        if ((cx < corner and ox == corner) or (cx > inner - 1 - corner and ox != corner)) and \
           ((cy < corner and oy == corner) or (cy > inner - 1 - corner and oy != corner)):
            if (cx - ox) ** 2 + (cy - oy) ** 2 > corner * corner:
                return (0, 0, 0, 0)
    rim = max(1, size // 10)
    if cy >= inner - rim:
        return tuple(int(c * 0.6) for c in face) + (255,)
    # The letter in the middle of the face.
    cell = max(1, (inner - 2 * rim) // 7)
    left = (inner - 7 * cell) // 2
    top = (inner - rim - 7 * cell) // 2
    lx, ly = (cx - left) // cell, (cy - top) // cell
    if 0 <= lx < 7 and 0 <= ly < 7 and cx >= left and cy >= top and LETTER[ly][lx] == 'X':
        return (255, 255, 255, 255)
    return face + (255,)


def image(size, face):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''
    mask = b''
    mstride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        mrow = bytearray(mstride)
        for x in range(size):
            r, g, b, a = pixel(size, x, y, face)
            rows += bytes((b, g, r, a))
            if a == 0:
                mrow[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(mrow)
    return header + rows + mask


def ico(face):
    images = [(16, image(16, face)), (32, image(32, face))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, data in images)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, 'manager.ico'), 'wb') as f:
        f.write(ico((0xF0, 0x78, 0x10)))
    with open(os.path.join(args.out, 'manager_none.ico'), 'wb') as f:
        f.write(ico((0x80, 0x80, 0x80)))


if __name__ == '__main__':
    main()
