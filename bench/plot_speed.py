#!/usr/bin/env python3
"""Times frmcmp-plot on generated reports of a million frames, in each format (TSV, CSV, JSON,
and TSV with the SSIM table), and prints per report the median wall time of interleaved runs,
the peak memory and the size of the SVG; the goal is under a second and under 1 MB for one
pair, and memory that follows the frames kept (12 bytes a frame, 28 with SSIM), not the text.

usage: bench/plot_speed.py [BUILD_DIR] [--rounds N] [--pairs N ...]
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
CSV_HEADER = ("kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr,"
              "frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,psnr_yuv,"
              "min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr,longer,"
              "extra_frames,partial_ref,partial_trg,error\n")


def frames(p, seed):
    """A key-frame pulse, noise, every 500th chroma frame identical and one bad frame."""
    rng = random.Random(seed)
    bad = rng.randrange(FRAMES)
    for i in range(1, FRAMES + 1):
        y = 38.0 + 6.0 * ((i % 32) == 1) + rng.random() - p
        if i == bad:
            y = 12.0
        yield i, y, y + 1.5, 99.99 if i % 500 == 0 else y + 2.5


def write_reports(folder, pairs, seed):
    """The same pairs as TSV, TSV with SSIM, CSV and JSON; returns their paths by name."""
    paths = {name: os.path.join(folder, "report%d.%s" % (pairs, name)) for name in ("tsv", "tsv+ssim", "csv", "json")}
    with open(paths["tsv"], "w") as tsv, open(paths["tsv+ssim"], "w") as ssim, \
            open(paths["csv"], "w") as csv, open(paths["json"], "w") as js:
        csv.write(CSV_HEADER)
        js.write('{"frmcmp": "1.1", "pairs": [')
        for p in range(pairs):
            head = "SNR(ref.yuv, enc%d.yuv)\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n" % p
            tsv.write(head)
            ssim.write(head)
            js.write('%s\n{"ref": "ref.yuv", "trg": "enc%d.yuv", "format": {"width": 1920, "height": 1080, '
                     '"pix_fmt": "yuv420p", "peak": 255},\n "frames": [' % ("," if p else "", p))
            lines, rows, items, ssim_lines = [], [], [], []
            for i, y, cb, cr in frames(p, seed + p):
                lines.append("%5d\t%.4f\t%.4f\t%.4f\n" % (i, y, cb, cr))
                rows.append("frame,ref.yuv,enc%d.yuv,1920,1080,yuv420p,255,%d,%.4f,%.4f,%.4f,%.17g,%.17g,%.17g%s\n"
                            % (p, i, y, cb, cr, 65025 / 10 ** (y / 10), 65025 / 10 ** (cb / 10), 1.5, "," * 19))
                items.append('%s\n  {"n": %d, "psnr": {"y": %.4f, "cb": %.4f, "cr": %.4f}, "mse": {"y": %.17g, '
                             '"cb": %.17g, "cr": %.17g}}' % ("," if i > 1 else "", i, y, cb, cr,
                                                              65025 / 10 ** (y / 10), 65025 / 10 ** (cb / 10), 1.5))
                s = 1 - 10 ** (-y / 20)
                ssim_lines.append("%5d\t%.6f\t%.6f\t%.6f\t%.6f\t%.4f\n" % (i, s, s, s, s, y / 2))
            tail = "----\navg\t40.0000\t41.5000\t42.5000\ntotal\t39.0000\t40.5000\t41.5000\n----\n\n"
            tsv.write("".join(lines) + tail)
            ssim.write("".join(lines) + tail)
            ssim.write("SSIM(ref.yuv, enc%d.yuv)\nfrm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n----\n" % p)
            ssim.write("".join(ssim_lines) + "----\navg\t0.990000\t0.990000\t0.990000\t0.990000\t20.0000\n----\n\n")
            csv.write("".join(rows))
            csv.write("summary,ref.yuv,enc%d.yuv,1920,1080,yuv420p,255,,,,,,,,%d,40.0000,41.5000,42.5000,39.0000,"
                      "40.5000,41.5000,39.9000,12.0000,1,13.5000,1,14.5000,1,neither,0,no,no,\n" % (p, FRAMES))
            js.write("".join(items))
            js.write('],\n "summary": {"frames": %d, "avg_psnr": {"y": 40.0000, "cb": 41.5000, "cr": 42.5000}, '
                     '"total_psnr": {"y": 39.0000, "cb": 40.5000, "cr": 41.5000}, "psnr_yuv": 39.9000, '
                     '"min_psnr": {"y": {"psnr": 12.0000, "n": 1}, "cb": {"psnr": 13.5000, "n": 1}, '
                     '"cr": {"psnr": 14.5000, "n": 1}}, "left_over": {"longer": "neither", "frames": 0, '
                     '"partial_ref": false, "partial_trg": false}},\n "error": null}' % FRAMES)
        js.write("]}\n")
    return paths


def run(tool, report, svg):
    """Wall time and peak resident memory (KiB) of one run. (Linux counts the memory of the
    process that started the run too, which is why the reports are written by another one.)"""
    with open(svg, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen([tool, report], stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"frmcmp-plot failed on {report}")
    return elapsed, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--pairs", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--write", help=argparse.SUPPRESS)  # used by the script itself
    args = parser.parse_args()
    if args.write:
        write_reports(args.write, args.pairs[0], args.pairs[0])
        return
    tool = os.path.join(args.build, "frmcmp-plot")
    if not os.access(tool, os.X_OK):
        sys.exit(f"no {tool}: build the bench preset first")
    with tempfile.TemporaryDirectory() as tmp:
        for pairs in args.pairs:
            subprocess.run([sys.executable, __file__, "--write", tmp, "--pairs", str(pairs)], check=True)
            reports = {name: os.path.join(tmp, "report%d.%s" % (pairs, name))
                       for name in ("tsv", "tsv+ssim", "csv", "json")}
            times = {name: [] for name in reports}
            memory = {}
            svg = os.path.join(tmp, "chart.svg")
            sizes = {}
            for _ in range(args.rounds):  # the formats take turns, so that load hits them alike
                for name, report in reports.items():
                    elapsed, rss = run(tool, report, svg)
                    times[name].append(elapsed)
                    memory[name] = max(memory.get(name, 0), rss)
                    sizes[name] = os.path.getsize(svg)
            for name, report in reports.items():
                print("%d pair(s) x %d frames, %-8s report %6.1f MB, SVG %7d bytes, peak memory %5.1f MB, "
                      "median %.3f s (min %.3f, max %.3f)"
                      % (pairs, FRAMES, name, os.path.getsize(report) / 1e6, sizes[name], memory[name] / 1024,
                         statistics.median(times[name]), min(times[name]), max(times[name])))


if __name__ == "__main__":
    main()
