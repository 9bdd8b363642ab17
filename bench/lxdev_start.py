#!/usr/bin/env python3
"""Start-up of lxdev commands that need no window, side by side with `true`.

Goal: `lxdev info` on a small image at most 5 ms wall. Each command runs RUNS times, interleaved with the
others so that load from other work on the host falls on all of them alike; the medians are printed.

    bench/lxdev_start.py [LXDEV] [--runs N] [--reg-values N] [--boot-values N]

With --reg-values the script also builds an image whose HKLM hive holds that many values (about 34 bytes
each: 1 450 000 make a 49 MB hive) and times a one-value `reg query` on it (goal: at most 50 ms, resident
memory at most twice the hive). With --boot-values it times `lxdev reset`, a boot, of an image with that
many values (goal: at most 80 ms at 300 000). Both hives are written once by `lxdev reg set` first, as the
device writes its hives.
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


PEAK_KB = {}


def run(argv, keep_peak=True):
    """Wall time of one run; its peak resident memory is kept in PEAK_KB. The command is spawned, not
    forked, so that its peak is its own and not this script's."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    took = time.perf_counter() - start
    os.close(devnull)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("failed (%d): %s" % (code, " ".join(argv)))
    if keep_peak:
        key = " ".join(argv)
        PEAK_KB[key] = max(PEAK_KB.get(key, 0), usage.ru_maxrss)
    return took


def big_image(lxdev, small, image, values):
    """A copy of the small image whose HKLM hive gets `values` more values, four to a key under Big."""
    shutil.copytree(small, image, symlinks=True)
    path = os.path.join(image, "registry", "HKLM.reg")
    with open(path, "a", newline="") as out:
        for k in range((values + 3) // 4):
            out.write("[HKEY_LOCAL_MACHINE\\Big\\K%06d]\r\n" % k)
            for v in range(min(4, values - 4 * k)):
                out.write('"Value%d"=dword:%08x\r\n' % (v, k * 4 + v))
            out.write("\r\n")
    subprocess.run([lxdev, "--device", image, "reg", "set", "HKLM\\Big", "Written", "dword", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.getsize(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lxdev", nargs="?", default=default_lxdev())
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--reg-values", type=int, default=0)
    ap.add_argument("--boot-values", type=int, default=0)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="lxdev_start_")
    try:
        small = os.path.join(work, "small")
        subprocess.run([args.lxdev, "--device", small, "create"], check=True, stdout=subprocess.DEVNULL)
        # The first command writes the hives from the factory registry.
        subprocess.run([args.lxdev, "--device", small, "info"], check=True, stdout=subprocess.DEVNULL)
        cases = {
            "true": ["true"],
            "lxdev --version": [args.lxdev, "--version"],
            "lxdev info": [args.lxdev, "--device", small, "info"],
            "reg query (small)": [args.lxdev, "--device", small, "reg", "query", "HKLM\\Ident", "Name"],
        }
        hive_mb = {}
        if args.reg_values:
            big = os.path.join(work, "big")
            hive_mb["reg query (big)"] = big_image(args.lxdev, small, big, args.reg_values) / 1e6
            print("query image: %d values, hive %.1f MB" % (args.reg_values, hive_mb["reg query (big)"]))
            cases["reg query (big)"] = [args.lxdev, "--device", big, "reg", "query", "HKLM\\Big\\K000123",
                                        "Value3"]
        if args.boot_values:
            boot = os.path.join(work, "boot")
            hive_mb["boot (big)"] = big_image(args.lxdev, small, boot, args.boot_values) / 1e6
            print("boot image: %d values, hive %.1f MB" % (args.boot_values, hive_mb["boot (big)"]))
            cases["boot (small)"] = [args.lxdev, "--device", small, "reset"]
            cases["boot (big)"] = [args.lxdev, "--device", boot, "reset"]
        times = {name: [] for name in cases}
        for argv in cases.values():
            run(argv, keep_peak=False)  # warm the page cache
        for _ in range(args.runs):
            for name, argv in cases.items():
                times[name].append(run(argv))
        base = statistics.median(times["true"])
        for name, t in times.items():
            m = statistics.median(t)
            peak = PEAK_KB[" ".join(cases[name])] / 1024
            print("%-20s median %7.2f ms  min %7.2f ms  (%.1f ms over true)  peak %.1f MB" %
                  (name, m * 1e3, min(t) * 1e3, (m - base) * 1e3, peak))
            if name in hive_mb:
                print("%-20s peak memory %.2fx the hive" % ("", peak * 1.048576 / hive_mb[name]))
        # What the loader maps for `info`: every library on this list costs start-up time.
        env = dict(os.environ, LD_DEBUG="files")
        trace = subprocess.run(cases["lxdev info"], env=env, capture_output=True, text=True).stderr
        loaded = sorted({line.split("file=")[1].split()[0] for line in trace.splitlines()
                         if "file=" in line and ("needed by" in line or "dynamically loaded" in line)})
        print("libraries lxdev info loads: %d (%s)" % (len(loaded), ", ".join(loaded)))
        info = statistics.median(times["lxdev info"]) * 1e3
        print("goal: lxdev info at most 5 ms: %s (%.2f ms)" % ("met" if info <= 5 else "NOT met", info))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
