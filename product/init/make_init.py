"""Writes the init file as the applet reads it: UTF-16LE without a byte order mark, every line closed by CR LF.

usage: make_init.py SOURCE OUT [FILE...]
Each FILE (a device path the install puts in place, such as a translation it copies into \\Windows) is added
to the end of the `delete` section, so that the removal takes it away again."""
import sys

src, out, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(src, encoding="utf-8") as f:
    lines = f.read().splitlines()
for path in extra:
    # A field of the init file: '#' escapes and ';' ends it, so neither may stand in a path written here.
    if not path.startswith("\\") or any(c in path for c in "#;\r\n") or ".." in path or len(path) > 240:
        sys.exit(f"make_init.py: {path!r} cannot be a delete line")
if extra:
    if "@delete;" not in lines:
        sys.exit(f"{src}: no @delete; section for the files the install puts in place")
    end = lines.index("@delete;") + 1
    while end < len(lines) and not lines[end].startswith("@"):
        end += 1
    lines[end:end] = [path + ";" for path in extra]
with open(out, "wb") as f:
    f.write("".join(line + "\r\n" for line in lines).encode("utf-16-le"))
