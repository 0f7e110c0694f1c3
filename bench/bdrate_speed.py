#!/usr/bin/env python3
"""Times frmcmp-bdrate on two generated CSV files of 1,000 sequences x 5 metrics (6 encodes
each), by each method, with and without the chart, and prints the median wall time and CPU
time (user + system) of interleaved runs; the goal is under a second. On a machine shared with
other work the CPU time is the figure to quote.

usage: bench/bdrate_speed.py [BUILD_DIR] [--rounds N] [--sequences N]
BUILD_DIR holds frmcmp-bdrate (default build/release, from the 'release' preset)."""
import argparse
import math
import os
import random
import resource
import statistics
import subprocess
import tempfile
import time

METRICS = ["psnr_y", "psnr_cb", "psnr_cr", "float_ms_ssim", "vmaf"]


def write(path, sequences, gain, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("sequence,rate," + ",".join(METRICS) + "\n")
        for s in range(sequences):
            base = 200 + 50 * (s % 97)
            for k in range(6):
                t = k / 5
                rate = base * math.exp(3 * t) * gain * math.exp(rng.uniform(-0.02, 0.02))
                values = [30 + 14 * t, 38 + 8 * t, 39 + 8 * t, 0.9 + 0.09 * t, 60 + 39 * (1 - (1 - t) ** 2)]
                f.write("seq%04d,%.3f,%s\n" % (s, rate, ",".join("%.4f" % v for v in values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--sequences", type=int, default=1000)
    args = parser.parse_args()
    tool = os.path.join(args.build, "frmcmp-bdrate")
    with tempfile.TemporaryDirectory() as d:
        anchor, test, svg = (os.path.join(d, n) for n in ("anchor.csv", "test.csv", "rd.svg"))
        write(anchor, args.sequences, 1.0, 1)
        write(test, args.sequences, 0.9, 2)
        runs = {"%s%s" % (m, " --svg" if chart else ""):
                [tool, "--method", m] + (["--svg", svg] if chart else []) + [anchor, test]
                for m in ("av2", "awcy", "vceg") for chart in (False, True)}
        times = {name: [] for name in runs}
        cpu = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, command in runs.items():
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                start = time.perf_counter()
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                times[name].append(time.perf_counter() - start)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        print("%d sequences x %d metrics, median of %d interleaved runs (wall, CPU):"
              % (args.sequences, len(METRICS), args.rounds))
        for name in runs:
            print("  %-12s %.3f s  %.3f s" % (name, statistics.median(times[name]), statistics.median(cpu[name])))
        print("  chart size: %.1f MB" % (os.path.getsize(svg) / 1e6))


if __name__ == "__main__":
    main()
