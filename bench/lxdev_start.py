#!/usr/bin/env python3
"""Start-up of lxdev commands that need no window, side by side with `true`.

Goal: `lxdev info` on a small image at most 5 ms wall. Each command runs RUNS times, interleaved with the
others so that load from other work on the host falls on all of them alike; the medians are printed.

    bench/lxdev_start.py [LXDEV] [--runs N] [--reg-values N]

With --reg-values the script also builds an image whose HKLM hive holds that many values (about 36 bytes
each: 1 450 000 make a 52 MB hive) and times a one-value `reg query` on it and on the small image.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def default_lxdev():
    for build in ("speed-rel", "release"):
        path = os.path.join(HERE, "..", "build", build, "out", "bin", "lxdev")
        if os.path.exists(path):
            return path
    return "lxdev"


def run(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(argv), done.stderr.decode()))
    return took


def write_big_hive(image, values):
    """An HKLM hive of `values` values, eight to a key, as the registry writes it."""
    path = os.path.join(image, "registry", "HKLM.reg")
    with open(path, "w", newline="") as out:
        out.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\r\n")
        out.write("[HKEY_LOCAL_MACHINE\\Big]\r\n\r\n")
        keys = (values + 7) // 8
        for k in range(keys):
            out.write("[HKEY_LOCAL_MACHINE\\Big\\K%06d]\r\n" % k)
            for v in range(min(8, values - 8 * k)):
                out.write('"V%d"=dword:%08x\r\n' % (v, k * 8 + v))
            out.write("\r\n")
    return os.path.getsize(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lxdev", nargs="?", default=default_lxdev())
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--reg-values", type=int, default=0)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="lxdev_start_")
    try:
        small = os.path.join(work, "small")
        subprocess.run([args.lxdev, "--device", small, "create"], check=True, stdout=subprocess.DEVNULL)
        cases = {
            "true": ["true"],
            "lxdev --version": [args.lxdev, "--version"],
            "lxdev info": [args.lxdev, "--device", small, "info"],
            "reg query (small)": [args.lxdev, "--device", small, "reg", "query", "HKLM\\Ident", "Name"],
        }
        if args.reg_values:
            big = os.path.join(work, "big")
            shutil.copytree(small, big, symlinks=True)
            size = write_big_hive(big, args.reg_values)
            print("big hive: %d values, %.1f MB" % (args.reg_values, size / 1e6))
            cases["reg query (big)"] = [args.lxdev, "--device", big, "reg", "query", "HKLM\\Big\\K000123", "V5"]
        times = {name: [] for name in cases}
        for argv in cases.values():
            run(argv)  # warm the page cache
        for _ in range(args.runs):
            for name, argv in cases.items():
                times[name].append(run(argv))
        base = statistics.median(times["true"])
        for name, t in times.items():
            m = statistics.median(t)
            print("%-20s median %7.2f ms  min %7.2f ms  (%.1f ms over true)" %
                  (name, m * 1e3, min(t) * 1e3, (m - base) * 1e3))
        info = statistics.median(times["lxdev info"]) * 1e3
        print("goal: lxdev info at most 5 ms: %s (%.2f ms)" % ("met" if info <= 5 else "NOT met", info))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
