#!/usr/bin/env python3
"""What the XML report and the AOM test conditions cost: frmcmp PSNR-only (TSV), with
--format xml, with --aom-ctc v6.0 (TSV and XML), and optionally another frmcmp build PSNR-only
(a baseline, to see that PSNR alone did not slow down), on the same 1080p 8-bit sequence,
interleaved in one run, page-cached or (with --cold) dropped from the page cache before every
run. Prints median times and the median per-round ratios to PSNR-only TSV.

usage: bench/ctc_cost.py [BUILD_DIR] [--rounds N] [--frames N] [--cold] [--baseline TOOL]
BUILD_DIR holds frmcmp and make_sample (a 'bench', 'release' or 'test' preset build)."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

W, H = 1920, 1080


def drop_from_cache(paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def run(cmd, cold, files):
    if cold:
        drop_from_cache(files)
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--baseline")
    args = parser.parse_args()
    tool = os.path.join(args.build, "frmcmp")
    with tempfile.TemporaryDirectory(prefix="frmcmp-ctc-", dir=os.getcwd()) as tmp:
        ref, dist = os.path.join(tmp, "ref.yuv"), os.path.join(tmp, "dist.yuv")
        subprocess.run([os.path.join(args.build, "make_sample"), str(W), str(H),
                        str(args.frames), ref, dist], check=True)
        size = ["-w", str(W), "-h", str(H)]
        commands = {
            "psnr tsv": [tool] + size + [ref, dist],
            "psnr xml": [tool, "--format", "xml"] + size + [ref, dist],
            "ctc tsv": [tool, "--aom-ctc", "v6.0"] + size + [ref, dist],
            "ctc xml": [tool, "--aom-ctc", "v6.0", "--format", "xml"] + size + [ref, dist],
        }
        if args.baseline:
            commands["baseline psnr"] = [args.baseline] + size + [ref, dist]
        files = [ref, dist]
        for cmd in commands.values():  # a first run of each (and the page cache when warm)
            run(cmd, False, files)
        keys = list(commands)
        times = {k: [] for k in keys}
        ratios = {k: [] for k in keys}
        for i in range(args.rounds):
            order = keys[i % len(keys):] + keys[:i % len(keys)]
            this_round = {k: run(commands[k], args.cold, files) for k in order}
            for k, t in this_round.items():
                times[k].append(t)
                ratios[k].append(t / this_round["psnr tsv"])
        state = "dropped from the page cache" if args.cold else "page-cached"
        print(f"{W}x{H} 8-bit 4:2:0, {args.frames} frames, {state}, "
              f"{args.rounds} interleaved rounds:")
        for k in keys:
            print(f"  {k:<14} {statistics.median(times[k]) * 1e3:8.1f} ms"
                  f"   / psnr tsv {statistics.median(ratios[k]):6.3f}")


if __name__ == "__main__":
    main()
