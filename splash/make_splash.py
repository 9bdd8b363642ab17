#!/usr/bin/env python3
"""Draws the splash picture: three rows of keyboard keys under the word LEXORA, 24-bit BMP, 200x120."""
import argparse
import struct

W, H = 200, 120
FONT = {
    'L': ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    'E': ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    'X': ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    'O': [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    'R': ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    'A': [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
}
ORANGE = (0xF0, 0x78, 0x10)
DARK = (0x30, 0x30, 0x40)
KEY = (0xE8, 0xE8, 0xF0)


def draw():
    px = [[(255, 255, 255)] * W for _ in range(H)]

    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(H, y1)):
            for x in range(max(0, x0), min(W, x1)):
                px[y][x] = c

    # The word, 4-pixel cells.
    word, cell = "LEXORA", 4
    width = len(word) * 6 * cell - cell
    x = (W - width) // 2
    for ch in word:
        for r, line in enumerate(FONT[ch]):
            for c, bit in enumerate(line):
                if bit == 'X':
                    rect(x + c * cell, 10 + r * cell, x + (c + 1) * cell, 10 + (r + 1) * cell, ORANGE)
        x += 6 * cell
    # The keys: 10, 9 and 7 keys a row, each with a dark rim.
    for row, (count, shift) in enumerate(((10, 0), (9, 9), (7, 27))):
        for k in range(count):
            x0 = 10 + shift + k * 18
            y0 = 52 + row * 20
            rect(x0, y0, x0 + 16, y0 + 17, DARK)
            rect(x0 + 1, y0 + 1, x0 + 15, y0 + 14, KEY)
    # The space bar in the product's colour.
    rect(55, 112, 145, 118, ORANGE)
    return px


def bmp(px):
    stride = (W * 3 + 3) & ~3
    data = b''
    for y in range(H - 1, -1, -1):
        row = b''.join(bytes((b, g, r)) for (r, g, b) in px[y])
        data += row + b'\0' * (stride - W * 3)
    header = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    with open(args.out, 'wb') as f:
        f.write(bmp(draw()))
