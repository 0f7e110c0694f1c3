#!/usr/bin/env python3
"""Many short pairs in one run, as codec engineers compare thousands of clips: frmcmp against
the same code built to read every input (bench/frmcmp_read_only), interleaved, on page-cached
files it generates, each pair its own two files. Prints the median wall and CPU times and the
median of the per-round ratios tool / read-only; the goal is at most 1.1.

  tiny  10,000 pairs of 10 x 10 files of 4 frames (600 bytes)
  CIF    1,000 pairs of 352 x 288 files of 4 frames (608,256 bytes)

With --sizes, it measures instead where mapping starts to pay: for files of 4 frames whose
sizes double from 4 KiB, the tool built to map every file (bench/frmcmp_map_always) against
the read-only build. MAP_MIN_BYTES in src/frame_input.h is the size from which mapping is not
slower.

usage: bench/many_pairs.py [BUILD_DIR] [--rounds N] [--workloads tiny,CIF] [--sizes]
                          [--also PROGRAM,...]
BUILD_DIR is a build of the 'bench' preset (default build/bench). --also adds other builds of
frmcmp (an older commit, say) to the interleaved runs, each with its ratio to the read-only
build."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

WORKLOADS = [("tiny", 10, 10, 4, 10_000), ("CIF", 352, 288, 4, 1_000)]

# (width, height) of 4-frame files from 3 KiB to 1.5 MiB, about doubling, and closer around
# where the two cross.
SWEEP = [(32, 16), (32, 32), (64, 32), (64, 64), (128, 64), (128, 128), (160, 128), (192, 128),
         (256, 128), (256, 256), (512, 256), (512, 512)]


def run(cmd, cwd):
    """Runs cmd in cwd with its output discarded; returns wall, user + system seconds."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd[:8])} ...")
    return wall, usage.ru_utime + usage.ru_stime


def write_pairs(tmp, name, w, h, frames, pairs):
    """pairs (ref, trg) files of frames frames each, every one its own file, with contents that
    differ between files; returns the paths relative to tmp, as the command line gives them."""
    folder = os.path.join(tmp, name)
    os.mkdir(folder)
    size = w * h * 3 // 2 * frames
    block = bytes(range(256)) * (size // 256 + 2)
    paths = []
    for k in range(pairs):
        for side in ("r", "t"):
            rel = os.path.join(name, f"{k:05d}{side}")
            shift = (k * 2 + (side == "t")) % 256
            with open(os.path.join(tmp, rel), "wb") as f:
                f.write(block[shift:shift + size])
            paths.append(rel)
    return paths


def interleave(commands, rounds, cwd):
    """Runs the commands in turn, rotating which goes first; per command, lists of wall and
    CPU times."""
    names = list(commands)
    times = {name: ([], []) for name in names}
    for i in range(rounds):
        order = names[i % len(names):] + names[:i % len(names)]
        for name in order:
            wall, cpu = run(commands[name], cwd)
            times[name][0].append(wall)
            times[name][1].append(cpu)
    return times


def ratio(times, a, b):
    """Median of the per-round ratios of a's wall time to b's."""
    return statistics.median(x / y for x, y in zip(times[a][0], times[b][0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--workloads", default=",".join(w[0] for w in WORKLOADS))
    parser.add_argument("--sizes", action="store_true")
    parser.add_argument("--also", default="")
    args = parser.parse_args()
    also = [os.path.abspath(p) for p in args.also.split(",") if p]
    tool = os.path.abspath(os.path.join(args.build, "frmcmp"))
    read_only = os.path.abspath(os.path.join(args.build, "bench", "frmcmp_read_only"))
    map_always = os.path.abspath(os.path.join(args.build, "bench", "frmcmp_map_always"))
    for program in (tool, read_only, map_always):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build the bench preset first")

    with tempfile.TemporaryDirectory(prefix="frmcmp-pairs-") as tmp:
        if args.sizes:
            print(f"{'size':>9} {'pairs':>6} {'map ms':>8} {'read ms':>8} {'map/read':>9}")
            for w, h in SWEEP:
                size = w * h * 3 // 2 * 4
                pairs = max(100, min(2000, (64 << 20) // (2 * size)))
                name = f"{w}x{h}"
                paths = write_pairs(tmp, name, w, h, 4, pairs)
                size_args = ["-w", str(w), "-h", str(h)]
                times = interleave({"map": [map_always, *size_args, *paths],
                                    "read": [read_only, *size_args, *paths]}, args.rounds, tmp)
                print(f"{size:9d} {pairs:6d} {statistics.median(times['map'][0]) * 1e3:8.1f} "
                      f"{statistics.median(times['read'][0]) * 1e3:8.1f} "
                      f"{ratio(times, 'map', 'read'):9.3f}", flush=True)
            print(f"({args.rounds} interleaved rounds; map/read is the median of per-round ratios)")
            return

        wanted = args.workloads.split(",")
        print(f"{'workload':<8} {'pairs':>6} {'tool ms':>8} {'read ms':>8} {'tool/read':>10} "
              f"{'tool cpu ms':>12} {'read cpu ms':>12}"
              + "".join(f"  {os.path.basename(p) + '/read':>14}" for p in also))
        for name, w, h, frames, pairs in WORKLOADS:
            if name not in wanted:
                continue
            paths = write_pairs(tmp, name, w, h, frames, pairs)
            size_args = ["-w", str(w), "-h", str(h)]
            commands = {"tool": [tool, *size_args, *paths], "read": [read_only, *size_args, *paths]}
            for k, program in enumerate(also):
                commands[f"also{k}"] = [program, *size_args, *paths]
            times = interleave(commands, args.rounds, tmp)
            med = {k: (statistics.median(v[0]) * 1e3, statistics.median(v[1]) * 1e3)
                   for k, v in times.items()}
            print(f"{name:<8} {pairs:6d} {med['tool'][0]:8.1f} {med['read'][0]:8.1f} "
                  f"{ratio(times, 'tool', 'read'):10.3f} {med['tool'][1]:12.1f} "
                  f"{med['read'][1]:12.1f}"
                  + "".join(f"  {ratio(times, f'also{k}', 'read'):14.3f}"
                            for k in range(len(also))), flush=True)
        print(f"({args.rounds} interleaved rounds; tool/read is the median of per-round ratios)")


if __name__ == "__main__":
    main()
