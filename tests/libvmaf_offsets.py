#!/usr/bin/env python3
"""frmcmp's frame offsets (--skip-ref, --skip-trg, --frames) against libvmaf's
(--frame_skip_ref, --frame_skip_dist, --frame_cnt) on the same inputs: raw files read and
mapped, Y4M files at 8 and 10 bits, and each of them through a pipe. For every combination of
offsets both tools must compare the same number of frames, and frame k of frmcmp's report
must carry the PSNR that libvmaf prints for its frame k - 1, to the four decimals frmcmp
prints (the frames are seeded noise, so a frame off by one differs by far more). Where
libvmaf compares no frame (an offset past the end: it then fails with no report) frmcmp
must report zero frames. Where libvmaf says that one input ended before the other, frmcmp's
left-over figures must name the other input as the longer one.

usage: libvmaf_offsets.py FRMCMP_TOOL VMAF_TOOL [EMULATOR ...]
Exits with 77 (skipped) when VMAF_TOOL is not an executable. check_offsets() is the check
itself, for a larger peer check to call with its own scratch folder."""
import csv
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def noise_frames(w, h, n, seed, depth=8, noise=0, base=None):
    """n planar 4:2:0 frames of seeded noise, or base with noise added; samples of two bytes
    above 8 bits."""
    rng = random.Random(seed)
    top = (1 << depth) - 1
    count = n * (w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2))
    if base is None:
        values = [rng.randint(0, top) for _ in range(count)]
    else:
        values = [min(top, max(0, v + rng.randint(-noise, noise))) for v in base]
    return values


def to_bytes(values, depth):
    if depth == 8:
        return bytes(values)
    return b"".join(v.to_bytes(2, "little") for v in values)


def y4m(w, h, depth, data, frame_bytes):
    colour = "C420jpeg" if depth == 8 else "C420p%d" % depth
    out = ("YUV4MPEG2 W%d H%d F25:1 Ip A1:1 %s\n" % (w, h, colour)).encode()
    for k in range(0, len(data), frame_bytes):
        out += b"FRAME\n" + data[k:k + frame_bytes]
    return out


def run_frmcmp(tool, emulator, args, ref, trg, piped):
    """frmcmp's frames (their ratios) and its summary, or None when it failed."""
    stdin = None
    paths = [ref, trg]
    if piped is not None:
        with open(paths[piped], "rb") as f:
            stdin = f.read()
        paths[piped] = "/dev/stdin"
    p = subprocess.run(list(emulator) + [tool, "--format", "csv"] + args + paths, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        return None
    frames, summary = [], None
    for row in csv.DictReader(io.StringIO(p.stdout.decode())):
        if row["kind"] == "frame":
            frames.append([float(row[k]) for k in ("psnr_y", "psnr_cb", "psnr_cr")])
        else:
            summary = row
    return frames, summary


def run_vmaf(vmaf, args, ref, trg, piped, tmp):
    """libvmaf's frames (psnr_y, psnr_cb, psnr_cr), or [] when it wrote no report, and which
    input it said ended first ("ref", "trg" or None)."""
    out = os.path.join(tmp, "vmaf.xml")
    if os.path.exists(out):
        os.remove(out)
    stdin = None
    paths = [ref, trg]
    if piped is not None:
        with open(paths[piped], "rb") as f:
            stdin = f.read()
        paths[piped] = "/dev/stdin"
    p = subprocess.run([vmaf, "-r", paths[0], "-d", paths[1], "--feature", "psnr", "-n", "-q",
                        "--xml", "-o", out] + args, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    ended = None
    m = re.search(r'"(.*)" ended before "(.*)"\.', p.stderr.decode(errors="replace"))
    if m:
        ended = "ref" if m.group(1) == paths[0] else "trg"
    if p.returncode != 0 or not os.path.exists(out):
        return [], ended
    frames = []
    for frame in ET.parse(out).getroot().iter("frame"):
        frames.append([float(frame.get(k)) for k in ("psnr_y", "psnr_cb", "psnr_cr")])
    return frames, ended


def check_offsets(tool, vmaf, tmp, emulator=()):
    """Runs every case; returns the failures, each a line of text."""
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL:", what)

    inputs = []  # (name, ref path, trg path, frmcmp format options, libvmaf format options)
    # Raw 4:2:0 at 8 bits: 16 x 8 files are read, 176 x 144 ones (38 KB a frame, 7 frames)
    # are mapped; the target is a frame shorter. (libvmaf fails a pair whose input ends in a
    # partial frame, and reads odd-sized Y4M frames at other places than their header says,
    # so neither is compared here.)
    for w, h, n in ((16, 8, 6), (176, 144, 7)):
        frame = w * h * 3 // 2
        ref_values = noise_frames(w, h, n, 1)
        ref = os.path.join(tmp, "ref_%dx%d.yuv" % (w, h))
        trg = os.path.join(tmp, "trg_%dx%d.yuv" % (w, h))
        with open(ref, "wb") as f:
            f.write(to_bytes(ref_values, 8))
        with open(trg, "wb") as f:
            f.write(to_bytes(noise_frames(w, h, n, 2, noise=9, base=ref_values), 8)[:(n - 1) *
                                                                                  frame])
        inputs.append(("raw %dx%d" % (w, h), ref, trg, ["-w", str(w), "-h", str(h)],
                       ["-w", str(w), "-h", str(h), "-p", "420", "-b", "8"]))
    # Y4M at 8 and 10 bits; the reference is a frame shorter.
    for depth in (8, 10):
        w, h, n = 18, 10, 6
        frame = w * h * 3 // 2 * (1 if depth == 8 else 2)
        ref_values = noise_frames(w, h, n, 3, depth)
        trg_values = noise_frames(w, h, n, 4, depth, noise=20 << (depth - 8), base=ref_values)
        ref = os.path.join(tmp, "ref_%d.y4m" % depth)
        trg = os.path.join(tmp, "trg_%d.y4m" % depth)
        with open(ref, "wb") as f:
            f.write(y4m(w, h, depth, to_bytes(ref_values, depth)[:(n - 1) * frame], frame))
        with open(trg, "wb") as f:
            f.write(y4m(w, h, depth, to_bytes(trg_values, depth), frame))
        inputs.append(("Y4M %d-bit" % depth, ref, trg, [], []))

    # (skip ref, skip trg, frames); frames 0 is no limit in both tools.
    offsets = [(0, 0, 0), (2, 0, 0), (0, 2, 0), (1, 3, 0), (2, 1, 3), (0, 0, 1), (3, 3, 2),
               (1, 0, 100), (5, 0, 0), (0, 5, 0), (6, 0, 0), (0, 9, 0), (40, 40, 0)]
    for name, ref, trg, ours, theirs in inputs:
        for piped in (None, 0, 1):
            for skip_ref, skip_trg, count in offsets:
                what = "%s%s, skip %d/%d, frames %d" % (
                    name, "" if piped is None else ", %s piped" % ("ref", "trg")[piped],
                    skip_ref, skip_trg, count)
                got = run_frmcmp(tool, emulator, ours + [
                    "--skip-ref", str(skip_ref), "--skip-trg", str(skip_trg),
                    "--frames", str(count)], ref, trg, piped)
                peer, ended = run_vmaf(vmaf, theirs + [
                    "--frame_skip_ref", str(skip_ref), "--frame_skip_dist", str(skip_trg),
                    "--frame_cnt", str(count)], ref, trg, piped, tmp)
                if got is None:
                    check(False, what + ": frmcmp failed")
                    continue
                frames, summary = got
                check(len(frames) == len(peer),
                      "%s: %d frames, libvmaf %d" % (what, len(frames), len(peer)))
                for k, (a, b) in enumerate(zip(frames, peer)):
                    # Half a unit of frmcmp's last digit, and of libvmaf's.
                    check(all(abs(x - y) <= 0.0000505 for x, y in zip(a, b)),
                          "%s: frame %d is %r, libvmaf's %r" % (what, k + 1, a, b))
                check(summary is not None and summary["frames"] == str(len(frames)),
                      "%s: the summary counts %r frames" % (
                          what, summary and summary["frames"]))
                # frmcmp knows what is left of a pipe only when it read the pipe to its end.
                if ended and summary:
                    longer = "trg" if ended == "ref" else "ref"
                    known = piped is None or ("ref", "trg")[piped] == ended
                    check(summary["longer"] == (longer if known else "unknown") and
                          summary["extra_frames"] != "0",
                          "%s: libvmaf says %s ended first, frmcmp says longer %r by %r" % (
                              what, ended, summary["longer"], summary["extra_frames"]))
    return failures


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, vmaf = sys.argv[1], sys.argv[2]
    if not (os.path.isfile(vmaf) and os.access(vmaf, os.X_OK)):
        print("skipped: libvmaf's vmaf tool is not built (%s)" % vmaf)
        return 77
    with tempfile.TemporaryDirectory(prefix="frmcmp-offsets-") as tmp:
        failures = check_offsets(tool, vmaf, tmp, sys.argv[3:])
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all offsets agree with libvmaf's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
