#!/usr/bin/env python3
"""Writes pen.cur, the cursor of the every-control test module (run it here; the file is kept in the tree).

pen.cur: one 32x32 image at 1 bit with its hot spot at (3, 5): a black square from (8, 8) to (24, 24) on a
clear ground.
"""
import struct

SIZE, HOT = 32, (3, 5)
header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
palette = struct.pack('<BBBBBBBB', 0, 0, 0, 0, 255, 255, 255, 0)
stride = 4
xor_rows, and_rows = [], []
for y in range(SIZE - 1, -1, -1):
    xor = bytearray(stride)
    mask = bytearray(stride)
    for x in range(SIZE):
        inside = 8 <= x < 24 and 8 <= y < 24
        if not inside:
            mask[x // 8] |= 0x80 >> (x % 8)
    xor_rows.append(bytes(xor))
    and_rows.append(bytes(mask))
image = header + palette + b''.join(xor_rows) + b''.join(and_rows)
entry = struct.pack('<BBBBHHII', SIZE, SIZE, 2, 0, HOT[0], HOT[1], len(image), 6 + 16)
with open('pen.cur', 'wb') as f:
    f.write(struct.pack('<HHH', 0, 2, 1) + entry + image)
