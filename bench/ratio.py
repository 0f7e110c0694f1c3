#!/usr/bin/env python3
"""Times frmcmp against two programs on page-cached sequences it generates, interleaved in one
run, and prints the median times, the median ratios and the tool's peak memory:
- the read floor (bench/read_floor): the read() calls of the tool's read path into a buffer of
  two frames, with no arithmetic;
- the limit (bench/map_limit): both files mapped whole and every byte touched once.

usage: bench/ratio.py [BUILD_DIR] [--rounds N] [--sequences NAME,...]
BUILD_DIR is a build of the 'bench' preset (default build/bench)."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SEQUENCES = [("1080p", 1920, 1080, 60), ("CIF", 352, 288, 1200), ("2160p", 3840, 2160, 30)]


def run(cmd):
    """Runs cmd with its output discarded; returns its wall time in seconds."""
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall


def peak_kib(cmd, tmp):
    """Peak resident memory of cmd in KiB, read by GNU time: a child forked from this
    interpreter would report the interpreter's own pages as its peak."""
    if not os.path.exists("/usr/bin/time"):
        return None
    out = os.path.join(tmp, "rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out, *cmd], stdout=subprocess.DEVNULL,
                   check=True)
    with open(out) as f:
        return int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sequences", default=",".join(s[0] for s in SEQUENCES))
    args = parser.parse_args()
    wanted = args.sequences.split(",")
    sequences = [s for s in SEQUENCES if s[0] in wanted]
    tool = os.path.join(args.build, "frmcmp")
    floor = os.path.join(args.build, "bench", "read_floor")
    limit = os.path.join(args.build, "bench", "map_limit")
    sample = os.path.join(args.build, "make_sample")

    with tempfile.TemporaryDirectory(prefix="frmcmp-bench-") as tmp:
        for name, w, h, n in sequences:
            ref, dist = os.path.join(tmp, name + "_ref.yuv"), os.path.join(tmp, name + "_dist.yuv")
            subprocess.run([sample, str(w), str(h), str(n), ref, dist], check=True)
            run([floor, str(w), str(h), ref, dist])  # bring both files into the page cache

        print(f"{'sequence':<8} {'tool ms':>8} {'floor ms':>9} {'limit ms':>9} "
              f"{'tool/floor':>10} {'tool/limit':>10} {'limit/floor':>11} "
              f"{'peak MiB':>9} {'budget MiB':>11}")
        for name, w, h, n in sequences:
            ref, dist = os.path.join(tmp, name + "_ref.yuv"), os.path.join(tmp, name + "_dist.yuv")
            commands = {
                "tool": [tool, "-w", str(w), "-h", str(h), ref, dist],
                "floor": [floor, str(w), str(h), ref, dist],
                "limit": [limit, ref, dist],
            }
            times = {which: [] for which in commands}
            ratios = {"tool/floor": [], "tool/limit": [], "limit/floor": []}
            for i in range(args.rounds):
                # Rotate which runs first so that none always gets the warmer machine.
                order = list(commands)[i % 3:] + list(commands)[:i % 3]
                this_round = {which: run(commands[which]) for which in order}
                for which, t in this_round.items():
                    times[which].append(t)
                for pair in ratios:
                    a, b = pair.split("/")
                    ratios[pair].append(this_round[a] / this_round[b])
            peak = peak_kib(commands["tool"], tmp)
            peak_text = f"{peak / 1024:9.1f}" if peak is not None else f"{'n/a':>9}"
            budget = (2 * w * h * 3 // 2) / 2**20 + 40
            med = {which: statistics.median(t) * 1e3 for which, t in times.items()}
            print(f"{name:<8} {med['tool']:8.1f} {med['floor']:9.1f} {med['limit']:9.1f} "
                  f"{statistics.median(ratios['tool/floor']):10.3f} "
                  f"{statistics.median(ratios['tool/limit']):10.3f} "
                  f"{statistics.median(ratios['limit/floor']):11.3f} "
                  f"{peak_text} {budget:11.1f}")
        seqs = ", ".join(f"{name} {w}x{h} {n} frames" for name, w, h, n in sequences)
        print(f"({args.rounds} interleaved rounds; ratios are medians of per-round ratios; {seqs};"
              f" budget = two frames + 40 MiB)")


if __name__ == "__main__":
    main()
