#!/usr/bin/env python3
"""What the report formats and SSIM cost: frmcmp with --format tsv, csv and json, with --ssim,
and ffmpeg's ssim and psnr filters on one thread, on the same page-cached 1080p sequences,
interleaved in one run. Prints the median times and the median per-round ratios to the plain
TSV run (and of --ssim to ffmpeg's ssim filter).

usage: bench/option_cost.py [BUILD_DIR] [--rounds N] [--frames N] [--no-ffmpeg]
BUILD_DIR is a build of the 'bench' or 'release' preset (default build/bench). The 10-bit
sequence and the ffmpeg runs need ffmpeg; without it only the 8-bit frmcmp runs are timed."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

W, H = 1920, 1080


def run(cmd):
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall


def ffmpeg_filter(name, pix_fmt, ref, dist):
    raw = ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", f"{W}x{H}"]
    return ["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", *raw, "-i", dist,
            *raw, "-i", ref, "-filter_threads", "1", "-lavfi", name, "-f", "null", "-"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--no-ffmpeg", action="store_true")
    args = parser.parse_args()
    tool = os.path.join(args.build, "frmcmp")
    sample = os.path.join(args.build, "make_sample")
    ffmpeg = shutil.which("ffmpeg") and not args.no_ffmpeg

    with tempfile.TemporaryDirectory(prefix="frmcmp-cost-") as tmp:
        ref, dist = os.path.join(tmp, "ref8.yuv"), os.path.join(tmp, "dist8.yuv")
        subprocess.run([sample, str(W), str(H), str(args.frames), ref, dist], check=True)
        sequences = [("8-bit", "yuv420p", ref, dist)]
        if ffmpeg:
            ref10, dist10 = os.path.join(tmp, "ref10.yuv"), os.path.join(tmp, "dist10.yuv")
            for src, dst in ((ref, ref10), (dist, dist10)):
                subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo",
                                "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-i", src,
                                "-pix_fmt", "yuv420p10le", "-f", "rawvideo", dst], check=True)
            sequences.append(("10-bit", "yuv420p10le", ref10, dist10))

        for name, pix_fmt, r, d in sequences:
            base = [tool, "--pix-fmt", pix_fmt, "-w", str(W), "-h", str(H)]
            commands = {
                "tsv": base + [r, d],
                "csv": base + ["--format", "csv", r, d],
                "json": base + ["--format", "json", r, d],
                "ssim": base + ["--ssim", r, d],
            }
            if ffmpeg:
                commands["ffmpeg ssim"] = ffmpeg_filter("ssim", pix_fmt, r, d)
                commands["ffmpeg psnr"] = ffmpeg_filter("psnr", pix_fmt, r, d)
            for cmd in commands.values():  # page cache, and a first run of each
                run(cmd)
            times = {k: [] for k in commands}
            ratios = {k: [] for k in commands}
            ssim_to_ffmpeg = []
            keys = list(commands)
            for i in range(args.rounds):
                order = keys[i % len(keys):] + keys[:i % len(keys)]
                this_round = {k: run(commands[k]) for k in order}
                for k, t in this_round.items():
                    times[k].append(t)
                    ratios[k].append(t / this_round["tsv"])
                if ffmpeg:
                    ssim_to_ffmpeg.append(this_round["ssim"] / this_round["ffmpeg ssim"])
            print(f"{name} {W}x{H}, {args.frames} frames, {args.rounds} interleaved rounds:")
            for k in keys:
                print(f"  {k:<12} {statistics.median(times[k]) * 1e3:8.1f} ms"
                      f"   / tsv {statistics.median(ratios[k]):6.3f}")
            if ffmpeg:
                print(f"  frmcmp --ssim / ffmpeg ssim: {statistics.median(ssim_to_ffmpeg):.3f}")


if __name__ == "__main__":
    main()
