#!/usr/bin/env python3
"""frmcmp against a real peer: ffmpeg's psnr filter, on sequences with real encoder
distortion (libx264 and libx265 encode a synthetic source, the result is decoded back to raw
frames). Every per-frame ratio must agree to the two decimals that ffmpeg prints.

usage: peer_check.py FRMCMP_TOOL [EMULATOR ...]
Exits with 77 (skipped) when ffmpeg, or its libx264 or libx265 encoder, is missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args), check=True)


def has_encoders():
    p = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return " libx264 " in p.stdout and " libx265 " in p.stdout


def distorted_pair(tmp, name, size, pix_fmt, encoder, frames=6):
    """A raw source and its encoded-then-decoded copy, both in pix_fmt."""
    ref = os.path.join(tmp, name + "_ref.yuv")
    dist = os.path.join(tmp, name + "_dist.yuv")
    coded = os.path.join(tmp, name + ".mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=%s:r=25:d=%g" % (size, frames / 25.0),
           "-pix_fmt", pix_fmt, "-f", "rawvideo", ref)
    params = (["-x265-params", "log-level=error"] if encoder == "libx265" else [])
    ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", ref, "-c:v", encoder,
           *params, "-crf", "34", "-preset", "ultrafast", "-pix_fmt", pix_fmt, coded)
    ffmpeg("-i", coded, "-f", "rawvideo", "-pix_fmt", pix_fmt, dist)
    return ref, dist


def peer_ratios(ref, dist, size, pix_fmt):
    """ffmpeg's per-frame psnr_y, psnr_u, psnr_v (inf for identical planes)."""
    p = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error",
                        "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", dist,
                        "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", ref,
                        "-lavfi", "psnr=stats_file=-", "-f", "null", "-"],
                       stdout=subprocess.PIPE, check=True, text=True)
    frames = []
    for line in p.stdout.splitlines():
        fields = dict(kv.split(":", 1) for kv in line.split())
        frames.append([float(fields[k]) for k in ("psnr_y", "psnr_u", "psnr_v")])
    return frames


def tool_ratios(args):
    p = subprocess.run(EMULATOR + [TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    check(p.returncode == 0 and p.stderr == "", "frmcmp %s: status %d, %r"
          % (" ".join(args), p.returncode, p.stderr))
    return [[float(v) for v in line.split("\t")[1:4]] for line in p.stdout.splitlines()
            if re.match(r"^ *\d+\t", line)]


def agree(ours, theirs):
    """Ours to four decimals, theirs to two; ffmpeg prints inf where frmcmp has its ceiling."""
    if theirs == float("inf"):
        return ours == 99.99
    return abs(ours - theirs) <= 0.005 + 1e-9


def main():
    if not shutil.which("ffmpeg") or not has_encoders():
        print("skipped: ffmpeg with libx264 and libx265 is not installed")
        return 77
    tmp = tempfile.mkdtemp(prefix="frmcmp-peer-")
    cases = [
        ("420_8", "176x144", "yuv420p", "libx264"),
        ("420_10", "176x144", "yuv420p10le", "libx265"),
        ("422_10", "160x96", "yuv422p10le", "libx265"),
        ("444_10", "120x80", "yuv444p10le", "libx264"),
        ("420_12", "128x72", "yuv420p12le", "libx265"),
    ]
    for name, size, pix_fmt, encoder in cases:
        ref, dist = distorted_pair(tmp, name, size, pix_fmt, encoder)
        w, h = size.split("x")
        theirs = peer_ratios(ref, dist, size, pix_fmt)
        ours = tool_ratios(["--pix-fmt", pix_fmt, "-w", w, "-h", h, ref, dist])
        check(len(ours) == len(theirs) and len(ours) > 0,
              "%s: %d frames, ffmpeg %d" % (name, len(ours), len(theirs)))
        distorted = False
        for n, (o, t) in enumerate(zip(ours, theirs), 1):
            for p in range(3):
                distorted |= t[p] != float("inf")
                check(agree(o[p], t[p]), "%s frame %d plane %d: %.4f, ffmpeg %.2f"
                      % (name, n, p, o[p], t[p]))
        check(distorted, name + ": the encoder left some distortion")
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    TOOL = sys.argv[1]
    EMULATOR = sys.argv[2:]
    sys.exit(main())
