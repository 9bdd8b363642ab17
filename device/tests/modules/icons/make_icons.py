#!/usr/bin/env python3
"""Writes the icon files of the icons test module (run it here; the .ico files are kept in the tree).

sizes.ico: 16x16 red at 4 bits, 32x32 yellow at 8 bits, 32x32 blue at 24 bits, 48x48 green at 8 bits;
           each is a square with a clear border of an eighth of its side.
alpha.ico: 16x16 at 32 bits: white at alpha 128, the left column clear (alpha 0).
png.ico:   32x32 stored as a PNG: cyan, the top row clear.
"""
import struct
import zlib


def dib(size, bpp, color, border, palette=None, alpha=None):
    """An icon image: BITMAPINFOHEADER (height doubled), palette, colour rows bottom-up, AND mask."""
    colors = len(palette) if palette else 0
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0, 0, 0, 0, colors, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in (palette or []))
    stride = ((size * bpp + 31) // 32) * 4
    mstride = ((size + 31) // 32) * 4
    rows, mrows = [], []
    for y in range(size - 1, -1, -1):
        row = bytearray(stride)
        mrow = bytearray(mstride)
        for x in range(size):
            inside = border <= x < size - border and border <= y < size - border
            if alpha is not None:
                a = alpha(x, y)
                r, g, b = color
                struct.pack_into('<BBBB', row, x * 4, b, g, r, a)
                continue
            if not inside:
                mrow[x // 8] |= 0x80 >> (x % 8)
                value = 0  # black under the mask, as the platform's icons are
            else:
                value = 1
            if bpp == 24:
                r, g, b = color if value else (0, 0, 0)
                row[x * 3:x * 3 + 3] = bytes((b, g, r))
            elif bpp == 8:
                row[x] = value
            elif bpp == 4:
                row[x // 2] |= value << (4 if x % 2 == 0 else 0)
        rows.append(bytes(row))
        mrows.append(bytes(mrow))
    return header + pal + b''.join(rows) + b''.join(mrows)


def png(size, rgb, clear_top_row):
    raw = b''
    for y in range(size):
        a = 0 if (clear_top_row and y == 0) else 255
        raw += b'\x00' + bytes((*rgb, a)) * size
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def ico(images):
    """images: (size, bpp, data)"""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b''.join(d for _, _, d in images)


def pal(color):
    return [(0, 0, 0), color]


with open('sizes.ico', 'wb') as f:
    f.write(ico([
        (16, 4, dib(16, 4, None, 2, palette=pal((255, 0, 0)) + [(0, 0, 0)] * 14)),
        (32, 8, dib(32, 8, None, 4, palette=pal((255, 255, 0)))),
        (32, 24, dib(32, 24, (0, 0, 255), 4)),
        (48, 8, dib(48, 8, None, 6, palette=pal((0, 255, 0)))),
    ]))
with open('alpha.ico', 'wb') as f:
    f.write(ico([(16, 32, dib(16, 32, (255, 255, 255), 0, alpha=lambda x, y: 0 if x == 0 else 128))]))
with open('png.ico', 'wb') as f:
    f.write(ico([(32, 32, png(32, (0, 255, 255), True))]))
