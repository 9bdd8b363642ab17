"""Makes the init file's key dumps: imports the readable source (a .reg file) into a scratch device and dumps
every key that a line of the init file's registry section names into the file that line names, with lxdev
(which writes them with the applet's own CplWriteKey).

usage: make_dumps.py LXDEV SOURCE.reg INIT.txt.in OUT_DIR NAME...
NAME... are the dump files the build expects; the registry lines must name exactly those."""
import os
import shutil
import subprocess
import sys

lxdev, source, init, out = sys.argv[1:5]
expected = sys.argv[5:]


def registry_lines(path):
    lines, inside = [], False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if line.startswith("@"):
                inside = line == "@registry;"
                continue
            if not inside or not line or line.startswith("//"):
                continue
            if "#" in line or not line.endswith(";"):
                sys.exit(f"{path}:{number}: a registry line is root;key;file; without escapes")
            fields = line[:-1].split(";")
            if len(fields) not in (3, 4) or fields[0] not in ("HKCR", "HKLM", "HKCU"):
                sys.exit(f"{path}:{number}: a registry line is HKCR, HKLM or HKCU;key;file[;D];")
            if not fields[2] or any(c in fields[2] for c in "\\/:*?"):
                sys.exit(f"{path}:{number}: the dump is a plain file name in init\\")
            lines.append((fields[0] + "\\" + fields[1], fields[2]))
    return lines


lines = registry_lines(init)
if sorted(name for _, name in lines) != sorted(expected):
    sys.exit(f"{init}: the registry lines name {sorted(n for _, n in lines)}, the build packs {sorted(expected)}")

scratch = os.path.join(out, "dump-device")
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(out, exist_ok=True)


def run(*args):
    subprocess.run([lxdev, "--device", scratch, *args], check=True, stdout=subprocess.DEVNULL)


try:
    run("create", "--profile", "qvga")
    run("reg", "import", source)
    for key, name in lines:
        # A key the source does not hold would be dumped empty: refuse it instead.
        query = subprocess.run([lxdev, "--device", scratch, "reg", "query", key], capture_output=True, text=True)
        if query.returncode != 0 or not any(v.startswith(('"', "@")) for v in query.stdout.splitlines()):
            sys.exit(f"{source}: no values for {key}, which {init} imports from {name}")
        run("reg", "dump", key, os.path.join(out, name))
finally:
    shutil.rmtree(scratch, ignore_errors=True)
