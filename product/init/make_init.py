"""Writes the init file as the applet reads it: UTF-16LE without a byte order mark, every line closed by CR LF."""
import sys

src, out = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    lines = f.read().splitlines()
with open(out, "wb") as f:
    f.write("".join(line + "\r\n" for line in lines).encode("utf-16-le"))
