#!/usr/bin/env python3
"""Times frmcmp-plot on generated reports of a million frames and prints the median wall time
and the size of the SVG; the goal is under a second and under 1 MB for one pair.

usage: bench/plot_speed.py [BUILD_DIR] [--rounds N]
BUILD_DIR holds frmcmp-plot (default build/bench, from the 'bench' preset)."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

FRAMES = 1_000_000


def write_report(path, pairs, seed):
    """pairs pairs of FRAMES frames: a key-frame pulse, noise, every 500th chroma frame
    identical and one bad frame per pair."""
    rng = random.Random(seed)
    with open(path, "w") as f:
        for p in range(pairs):
            f.write("SNR(ref.yuv, enc%d.yuv)\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n" % p)
            bad = rng.randrange(FRAMES)
            lines = []
            for i in range(1, FRAMES + 1):
                y = 38.0 + 6.0 * ((i % 32) == 1) + rng.random() - p
                if i == bad:
                    y = 12.0
                cr = 99.99 if i % 500 == 0 else y + 2.5
                lines.append("%5d\t%.4f\t%.4f\t%.4f\n" % (i, y, y + 1.5, cr))
            f.write("".join(lines))
            f.write("----\navg\t40.0000\t41.5000\t42.5000\ntotal\t39.0000\t40.5000\t41.5000\n----\n\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    tool = os.path.join(args.build, "frmcmp-plot")
    if not os.access(tool, os.X_OK):
        sys.exit(f"no {tool}: build the bench preset first")
    with tempfile.TemporaryDirectory() as tmp:
        for pairs in (1, 4):
            report = os.path.join(tmp, "report%d.txt" % pairs)
            write_report(report, pairs, pairs)
            svg = os.path.join(tmp, "chart.svg")
            times = []
            for _ in range(args.rounds):
                with open(svg, "wb") as out:
                    start = time.perf_counter()
                    status = subprocess.run([tool, report], stdout=out).returncode
                    times.append(time.perf_counter() - start)
                if status != 0:
                    sys.exit(f"frmcmp-plot failed on {report}")
            print("%d pair(s) x %d frames: report %.1f MB, SVG %d bytes, median %.3f s (min %.3f, max %.3f)"
                  % (pairs, FRAMES, os.path.getsize(report) / 1e6, os.path.getsize(svg),
                     statistics.median(times), min(times), max(times)))


if __name__ == "__main__":
    main()
