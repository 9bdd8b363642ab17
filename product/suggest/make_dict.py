#!/usr/bin/env python3
"""Makes a suggestion dictionary (.dict) from a word list: the 8-bit header line the settings applet reads
and the sorted word body with its prefix index (product/FORMATS.md describes both).

Word lists are UTF-8, one word a line (Debian's /usr/share/dict lists), or a hunspell .dic file, whose
first line is the word count and whose words carry their affix flags after a slash; only the stems are
taken. Words with characters other than letters, hyphens and apostrophes inside, possessives ("'s") and
one-letter words are left out. When a list holds more than --max words, the shortest are kept, since
suggestions matter most for the words typed most, and those are short.

Usage: make_dict.py --words FILE [--hunspell] --codepage N --name TEXT --out FILE [--max N]
"""

import argparse
import os
import struct
import sys

MAGIC = b"LXSW"
VERSION = 1


def key_of(word):
    """The sort and look-up key: the simple lower-case mapping of each character, as UTF-8."""
    return "".join(c.lower() for c in word).encode("utf-8")


def usable(word):
    if len(word) < 2 or word.endswith("'s"):
        return False
    if not word[0].isalpha() or not word[-1].isalpha():
        return False
    for c in word:
        if not (c.isalpha() or c in "-'"):
            return False
        # Characters whose lower-case form is not one character (dotted capital I) would sort differently
        # here and in the device's one-to-one case mapping.
        if len(c.lower()) != 1 or ord(c) > 0xFFFF:
            return False
    return True


def read_words(path, hunspell):
    words = []
    with open(path, encoding="utf-8", errors="strict") as f:
        lines = f.read().splitlines()
    if hunspell and lines and lines[0].strip().isdigit():
        lines = lines[1:]
    for line in lines:
        w = line.strip()
        if hunspell:
            w = w.split("/", 1)[0].split("\t", 1)[0].strip()
        if usable(w):
            words.append(w)
    return words


def escape_field(text):
    return "".join("#" + c if c in ";#" else c for c in text)


def build(words, codepage, name):
    unique = sorted(set(words), key=lambda w: (key_of(w), w.encode("utf-8")))
    header = "suggdict;%d;%d;%d;%s;\r\n" % (VERSION, codepage, len(unique), escape_field(name))
    header_bytes = header.encode("cp%d" % codepage if codepage != 65001 else "utf-8")
    texts = [w.encode("utf-8") for w in unique]
    offsets, at = [], 0
    for t in texts:
        offsets.append(at)
        at += len(t)
    offsets.append(at)
    buckets = []
    for i, w in enumerate(unique):
        first = ord(key_of(w).decode("utf-8")[0])
        if not buckets or buckets[-1][0] != first:
            buckets.append((first, i))
    for (a, _), (b, _) in zip(buckets, buckets[1:]):
        if a >= b:
            sys.exit("make_dict.py: the words do not sort by their first character")
    body = bytearray(MAGIC)
    body += struct.pack("<IIII", VERSION, len(unique), len(buckets), at)
    for cp, i in buckets:
        body += struct.pack("<II", cp, i)
    body += struct.pack("<%dI" % len(offsets), *offsets)
    body += b"".join(texts)
    return header_bytes + bytes(body), len(unique)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--words", required=True)
    ap.add_argument("--hunspell", action="store_true")
    ap.add_argument("--codepage", type=int, required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--max", type=int, default=100000)
    args = ap.parse_args()
    words = sorted(set(read_words(args.words, args.hunspell)))
    if len(words) > args.max:
        words = sorted(words, key=lambda w: (len(w), w))[: args.max]
    if not words:
        sys.exit("make_dict.py: %s holds no usable word" % args.words)
    data, count = build(words, args.codepage, args.name)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.out)
    print("%s: %d words, %d bytes" % (os.path.basename(args.out), count, len(data)))


if __name__ == "__main__":
    main()
