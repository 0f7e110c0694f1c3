#!/usr/bin/env python3
"""CPU time per 1080p 4:2:0 frame pair of frmcmp's CIEDE2000 kernel (the variant the record
selects on this CPU, bench/ciede_bench --best) against libvmaf's ciede feature with one thread,
8 and 10 bits, interleaved round after round; prints the medians and the median ratio.

The pair: ffmpeg's testsrc2 pattern with temporal noise as the reference, its libx264 encode
(CRF 26) decoded as the target, written raw to a temporary folder (page-cached). libvmaf's time
is its process's user time divided by the frames, so it includes reading the files (a small
part of its 0.8 s a frame); frmcmp's is the kernel's thread time on frames in memory.

usage: bench/ciede_vs_libvmaf.py CIEDE_BENCH VMAF [--rounds N] [--frames N]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile


def make_pair(tmp, depth, frames):
    pix = "yuv420p" if depth == 8 else "yuv420p10le"
    ref = os.path.join(tmp, "ref%d.yuv" % depth)
    enc = os.path.join(tmp, "enc%d.mkv" % depth)
    trg = os.path.join(tmp, "trg%d.yuv" % depth)
    src = "testsrc2=size=1920x1080:rate=25,noise=alls=6:allf=t"
    run = lambda args: subprocess.run(["ffmpeg", "-v", "error", "-y"] + args, check=True)
    run(["-f", "lavfi", "-i", src, "-frames:v", str(frames), "-pix_fmt", pix, "-f", "rawvideo",
         ref])
    run(["-f", "rawvideo", "-pix_fmt", pix, "-s", "1920x1080", "-i", ref, "-c:v", "libx264",
         "-preset", "veryfast", "-crf", "26", enc])
    run(["-i", enc, "-pix_fmt", pix, "-f", "rawvideo", trg])
    return ref, trg


def children_user():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("vmaf")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=3)
    a = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for depth in (8, 10):
            ref, trg = make_pair(tmp, depth, a.frames)
            ours, theirs, ratios = [], [], []
            name = ""
            for _ in range(a.rounds):
                before = children_user()
                subprocess.run([a.vmaf, "-r", ref, "-d", trg, "-w", "1920", "-h", "1080",
                                "-p", "420", "-b", str(depth), "--no_prediction", "--feature",
                                "ciede", "--thread", "1", "-o", os.devnull],
                               check=True, capture_output=True)
                libvmaf_ms = (children_user() - before) / a.frames * 1e3
                out = subprocess.run([a.bench, "--best", ref, trg, "1920", "1080", str(depth),
                                      "3", str(a.frames)],
                                     check=True, capture_output=True, text=True).stdout.split()
                name, frmcmp_ms = out[1], float(out[2])
                theirs.append(libvmaf_ms)
                ours.append(frmcmp_ms)
                ratios.append(libvmaf_ms / frmcmp_ms)
            print("1080p %d-bit 4:2:0: libvmaf ciede %.1f ms, frmcmp %s %.1f ms a frame pair: "
                  "x%.1f (median of %d rounds)" % (depth, statistics.median(theirs), name,
                                                    statistics.median(ours),
                                                    statistics.median(ratios), a.rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
