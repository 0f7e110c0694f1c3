#!/usr/bin/env python3
"""Times frmcmp against two programs on page-cached sequences it generates, interleaved in one
run, and prints the median times, the median ratios and the tool's peak memory:
- the read floor (bench/read_floor): the read() calls of the tool's read path into a buffer of
  two frames, with no arithmetic;
- the limit (bench/map_limit): both files mapped whole and every byte touched once.

The sequences are raw 8-bit 4:2:0 (1080p, CIF, 2160p), raw 10-bit 4:2:0 and 4:4:4 (1080p10,
1080p444p10: given to the tool with --pix-fmt) and Y4M 8-bit and 10-bit (1080p-y4m,
1080p10-y4m: the tool reads their headers, no option).

Each sequence is measured in two states of the page cache, which Linux holds differently:
- written: as the files were just written;
- read back: evicted (posix_fadvise DONTNEED) and read back with read(), as after a reboot or
  memory pressure; Linux 6 then holds them in large folios, up to 2 MiB.
For the tool and the limit it also prints the median page faults (minor) and system time.

usage: bench/ratio.py [BUILD_DIR] [--rounds N] [--sequences NAME,...] [--states NAME,...]
                     [--tool PROGRAM]
BUILD_DIR is a build of the 'bench' preset (default build/bench); --tool times another build
of frmcmp (an older commit, say) in its place."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

# name, width, height, frames, pixel format, Y4M
SEQUENCES = [
    ("1080p", 1920, 1080, 60, "yuv420p", False),
    ("CIF", 352, 288, 1200, "yuv420p", False),
    ("2160p", 3840, 2160, 30, "yuv420p", False),
    ("1080p10", 1920, 1080, 60, "yuv420p10le", False),
    ("1080p444p10", 1920, 1080, 30, "yuv444p10le", False),
    ("1080p-y4m", 1920, 1080, 60, "yuv420p", True),
    ("1080p10-y4m", 1920, 1080, 60, "yuv420p10le", True),
]


def frame_bytes(w, h, pix_fmt):
    """Bytes of a frame of even width and height."""
    sample = 2 if pix_fmt.endswith("le") else 1
    if pix_fmt.startswith("yuv444"):
        chroma = w * h
    else:
        chroma = (w // 2) * (h if pix_fmt.startswith("yuv422") else h // 2)
    return (w * h + 2 * chroma) * sample


STATES = ["written", "read back"]


def run(cmd):
    """Runs cmd with its output discarded; returns its wall time in seconds, its minor page
    faults and its system time in seconds."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall, usage.ru_minflt, usage.ru_stime


def read_back(paths):
    """Evicts the files from the page cache and reads them back with read(), as cat would."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)  # dirty pages cannot be evicted
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            while os.read(fd, 1 << 20):
                pass
        finally:
            os.close(fd)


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


def measure(name, state, w, h, pix_fmt, y4m, ref, dist, tool, floor, limit, rounds, tmp):
    """Interleaved rounds of the three programs on one pair of files; prints one line."""
    options = [] if y4m else ["-w", str(w), "-h", str(h), "--pix-fmt", pix_fmt]
    commands = {
        "tool": [tool, *options, ref, dist],
        "floor": [floor, str(w), str(h), ref, dist, pix_fmt],
        "limit": [limit, ref, dist],
    }
    times = {which: [] for which in commands}
    faults = {which: [] for which in commands}
    system = {which: [] for which in commands}
    ratios = {"tool/floor": [], "tool/limit": [], "limit/floor": []}
    for i in range(rounds):
        # Rotate which runs first so that none always gets the warmer machine.
        order = list(commands)[i % 3:] + list(commands)[:i % 3]
        this_round = {which: run(commands[which]) for which in order}
        for which, (t, f, s) in this_round.items():
            times[which].append(t)
            faults[which].append(f)
            system[which].append(s)
        for pair in ratios:
            a, b = pair.split("/")
            ratios[pair].append(this_round[a][0] / this_round[b][0])
    peak = peak_kib(commands["tool"], tmp)
    peak_text = f"{peak / 1024:9.1f}" if peak is not None else f"{'n/a':>9}"
    budget = 2 * frame_bytes(w, h, pix_fmt) / 2**20 + 40
    med = {which: statistics.median(t) * 1e3 for which, t in times.items()}
    flt = {which: statistics.median(f) for which, f in faults.items()}
    sys_ms = {which: statistics.median(s) * 1e3 for which, s in system.items()}
    print(f"{name:<11} {state:<9} {med['tool']:8.1f} {med['floor']:9.1f} {med['limit']:9.1f} "
          f"{statistics.median(ratios['tool/floor']):10.3f} "
          f"{statistics.median(ratios['tool/limit']):10.3f} "
          f"{statistics.median(ratios['limit/floor']):11.3f} "
          f"{flt['tool']:11.0f} {flt['limit']:6.0f} {sys_ms['tool']:11.1f} "
          f"{sys_ms['limit']:6.1f} {peak_text} {budget:11.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sequences", default=",".join(s[0] for s in SEQUENCES))
    parser.add_argument("--states", default=",".join(STATES))
    parser.add_argument("--tool", help="another build of frmcmp to time (default: BUILD_DIR's)")
    args = parser.parse_args()
    wanted = args.sequences.split(",")
    sequences = [s for s in SEQUENCES if s[0] in wanted]
    states = [s for s in STATES if s in args.states.split(",")]
    tool = args.tool or os.path.join(args.build, "frmcmp")
    floor = os.path.join(args.build, "bench", "read_floor")
    limit = os.path.join(args.build, "bench", "map_limit")
    sample = os.path.join(args.build, "make_sample")

    with tempfile.TemporaryDirectory(prefix="frmcmp-bench-") as tmp:
        print(f"{'sequence':<11} {'state':<9} {'tool ms':>8} {'floor ms':>9} {'limit ms':>9} "
              f"{'tool/floor':>10} {'tool/limit':>10} {'limit/floor':>11} "
              f"{'faults tool':>11} {'limit':>6} {'sys ms tool':>11} {'limit':>6} "
              f"{'peak MiB':>9} {'budget MiB':>11}")
        for name, w, h, n, pix_fmt, y4m in sequences:
            suffix = ".y4m" if y4m else ".yuv"
            ref = os.path.join(tmp, name + "_ref" + suffix)
            dist = os.path.join(tmp, name + "_dist" + suffix)
            subprocess.run([sample, "--pix-fmt", pix_fmt] + (["--y4m"] if y4m else []) +
                           [str(w), str(h), str(n), ref, dist], check=True)
            for state in states:
                if state == "read back":
                    read_back([ref, dist])
                measure(name, state, w, h, pix_fmt, y4m, ref, dist, tool, floor, limit,
                        args.rounds, tmp)
            os.unlink(ref)
            os.unlink(dist)
        seqs = ", ".join(f"{name} {w}x{h} {pix_fmt}{' Y4M' if y4m else ''} {n} frames"
                         for name, w, h, n, pix_fmt, y4m in sequences)
        print(f"({args.rounds} interleaved rounds; ratios are medians of per-round ratios; {seqs};"
              f" budget = two frames + 40 MiB)")


if __name__ == "__main__":
    main()
