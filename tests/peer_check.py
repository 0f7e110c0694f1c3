#!/usr/bin/env python3
"""frmcmp against a real peer: ffmpeg's psnr and ssim filters, on sequences with real encoder
distortion (libx264 and libx265 encode a synthetic source, the result is decoded back to raw
frames, or to Y4M files and streams as ffmpeg writes them, read by frmcmp without options).
Every per-frame ratio must agree to the two decimals that ffmpeg prints. Every SSIM must agree
to the six decimals it prints: exactly at 8 bits (against ffmpeg's portable code, -cpuflags 0:
its x86 code at 8 bits differs in planes whose count of 8 x 8 blocks a row is 1 more than a
multiple of 4), and within 1 in the last place above 8 bits, where ffmpeg adds a row's blocks
in single precision and frmcmp takes their exact mean. Planes smaller than 8 x 8 have no SSIM
in frmcmp and are not compared.

usage: peer_check.py FRMCMP_TOOL [EMULATOR ...]
Exits with 77 (skipped) when ffmpeg, or its libx264 or libx265 encoder, is missing."""
import atexit
import csv
import io
import json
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
    # testsrc2 rounds its size down to even numbers: odd sizes are scaled to.
    w, h = size.split("x")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=%g,scale=%s:%s" % (frames / 25.0, w, h),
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


def peer_ssim(ref, dist, size, pix_fmt, stdin_dist=False):
    """ffmpeg's per-frame SSIM texts of Y, U, V and All (its portable code)."""
    p = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-cpuflags", "0",
                        "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", ref,
                        "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", dist,
                        "-lavfi", "ssim=stats_file=-", "-f", "null", "-"],
                       stdout=subprocess.PIPE, check=True, text=True)
    frames = []
    for line in p.stdout.splitlines():
        fields = dict(kv.split(":", 1) for kv in line.split() if ":" in kv)
        frames.append([fields[k] for k in ("Y", "U", "V", "All")])
    return frames


def tool_ssim(args, stdin=None):
    """frmcmp's per-frame SSIM of Y, Cb, Cr and All from its CSV report (None for none)."""
    p = subprocess.run(EMULATOR + [TOOL, "--ssim", "--format", "csv"] + args, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(p.returncode == 0 and p.stderr == b"", "frmcmp --ssim %s: status %d, %r"
          % (" ".join(args), p.returncode, p.stderr))
    rows = [r for r in csv.DictReader(io.StringIO(p.stdout.decode())) if r["kind"] == "frame"]
    return [[r["ssim_" + k] or None for k in ("y", "cb", "cr", "all")] for r in rows]


def ssim_agree(ours, theirs, depth):
    if depth == 8:
        return ours == theirs
    return abs(float(ours) - float(theirs)) <= 1e-6 + 1e-9


def plane_sizes(w, h, pix_fmt):
    cw = w if pix_fmt.startswith("yuv444") else (w + 1) // 2
    ch = (h + 1) // 2 if pix_fmt.startswith("yuv420") else h
    return [(w, h), (cw, ch), (cw, ch)]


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


def check_ssim(name, ref, dist, size, pix_fmt, stdin=None):
    w, h = (int(v) for v in size.split("x"))
    depth = int(re.sub(r"\D", "", pix_fmt[6:]) or 8)
    theirs = peer_ssim(ref, dist, size, pix_fmt)
    ours = tool_ssim(["--pix-fmt", pix_fmt, "-w", str(w), "-h", str(h), ref,
                      "/dev/stdin" if stdin is not None else dist], stdin)
    check(len(ours) == len(theirs) and len(ours) > 0,
          "%s: %d SSIM frames, ffmpeg %d" % (name, len(ours), len(theirs)))
    planes = plane_sizes(w, h, pix_fmt)
    blocks = [pw >= 8 and ph >= 8 for pw, ph in planes]
    for n, (o, t) in enumerate(zip(ours, theirs), 1):
        for p in range(4):
            if p < 3 and not blocks[p] or p == 3 and not all(blocks):
                check(o[p] is None, "%s frame %d plane %d: none for a plane without block"
                      % (name, n, p))
                continue
            check(o[p] is not None and ssim_agree(o[p], t[p], depth),
                  "%s frame %d SSIM %d: %s, ffmpeg %s" % (name, n, p, o[p], t[p]))


def y4m_pair(tmp, name, size, pix_fmt, encoder, coded_fmt):
    """A Y4M source and its encoded-then-decoded copy as ffmpeg writes them (-strict -1 lets it
    write depths above 8 bits), and the coded file. coded_fmt is the encoder's input format:
    4:4:4 where the encoder refuses an odd 4:2:0 size."""
    ref = os.path.join(tmp, name + "_ref.y4m")
    dist = os.path.join(tmp, name + "_dist.y4m")
    coded = os.path.join(tmp, name + ".mkv")
    w, h = size.split("x")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.24,scale=%s:%s" % (w, h),
           "-pix_fmt", pix_fmt, "-strict", "-1", "-f", "yuv4mpegpipe", ref)
    params = (["-x265-params", "log-level=error"] if encoder == "libx265" else [])
    ffmpeg("-i", ref, "-c:v", encoder, *params, "-crf", "34", "-preset", "ultrafast",
           "-pix_fmt", coded_fmt, coded)
    ffmpeg("-i", coded, "-pix_fmt", pix_fmt, "-strict", "-1", "-f", "yuv4mpegpipe", dist)
    return ref, dist, coded


def peer_y4m_ratios(ref, dist):
    """ffmpeg's per-frame psnr_y, psnr_u, psnr_v of two Y4M files."""
    p = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", dist, "-i", ref,
                        "-lavfi", "psnr=stats_file=-", "-f", "null", "-"],
                       stdout=subprocess.PIPE, check=True, text=True)
    return [[float(dict(kv.split(":", 1) for kv in line.split())[k])
             for k in ("psnr_y", "psnr_u", "psnr_v")] for line in p.stdout.splitlines()]


def peer_y4m_average(ref, dist):
    """ffmpeg's ratio of all three planes (its "average"), the planes weighted by their sample
    counts, as text with six decimals."""
    p = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-i", dist, "-i", ref,
                        "-lavfi", "psnr", "-f", "null", "-"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True, text=True)
    return re.search(r" average:(\S+)", p.stderr).group(1)


def tool_yuv_ratio(ref, dist):
    p = subprocess.run(EMULATOR + [TOOL, "--format", "json", ref, dist], stdout=subprocess.PIPE,
                       check=True)
    return json.loads(p.stdout)["pairs"][0]["summary"]["psnr_yuv"]


def tool_ratios_piped(ref, coded, pix_fmt):
    """frmcmp's ratios of ref against a decoder's Y4M stream on its standard input:
    ffmpeg -i coded -f yuv4mpegpipe - | frmcmp ref /dev/stdin."""
    decoder = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", coded,
                                "-pix_fmt", pix_fmt, "-strict", "-1", "-f", "yuv4mpegpipe", "-"],
                               stdout=subprocess.PIPE)
    p = subprocess.run(EMULATOR + [TOOL, ref, "/dev/stdin"], stdin=decoder.stdout,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    decoder.stdout.close()
    check(decoder.wait() == 0 and p.returncode == 0 and p.stderr == "",
          "ffmpeg ... | frmcmp %s /dev/stdin: status %d, %r" % (ref, p.returncode, p.stderr))
    return [[float(v) for v in line.split("\t")[1:4]] for line in p.stdout.splitlines()
            if re.match(r"^ *\d+\t", line)]


def check_y4m():
    """Y4M files and streams that ffmpeg writes, 8 and 10 bits, 4:2:0, 4:2:2 and 4:4:4, odd
    sizes among them: every per-frame ratio against ffmpeg's, from the files and from a decoder
    through a pipe. (ffmpeg 5.1 writes odd-width 4:2:0 and 4:2:2 frames above 8 bits with chroma
    rows a byte short, which its own reader refuses too: the odd 10-bit 4:2:0 case has an odd
    height and an even width.)"""
    tmp = tempfile.mkdtemp(prefix="frmcmp-peer-y4m-")
    atexit.register(shutil.rmtree, tmp, True)  # removed however the checks end
    cases = [
        ("y4m_420_8", "176x144", "yuv420p", "libx264", "yuv420p"),
        ("y4m_420_10", "176x144", "yuv420p10le", "libx265", "yuv420p10le"),
        ("y4m_422_8", "96x64", "yuv422p", "libx264", "yuv422p"),
        ("y4m_422_10", "160x96", "yuv422p10le", "libx265", "yuv422p10le"),
        ("y4m_444_8", "120x80", "yuv444p", "libx265", "yuv444p"),
        ("y4m_444_10_odd", "45x27", "yuv444p10le", "libx264", "yuv444p10le"),
        ("y4m_420_8_odd", "45x27", "yuv420p", "libx264", "yuv444p"),
        ("y4m_420_10_odd_height", "34x17", "yuv420p10le", "libx265", "yuv444p10le"),
    ]
    for name, size, pix_fmt, encoder, coded_fmt in cases:
        ref, dist, coded = y4m_pair(tmp, name, size, pix_fmt, encoder, coded_fmt)
        theirs = peer_y4m_ratios(ref, dist)
        for how, ours in (("files", tool_ratios([ref, dist])),
                          ("a pipe", tool_ratios_piped(ref, coded, pix_fmt))):
            check(len(ours) == len(theirs) and len(ours) > 0,
                  "%s from %s: %d frames, ffmpeg %d" % (name, how, len(ours), len(theirs)))
            distorted = False
            for n, (o, t) in enumerate(zip(ours, theirs), 1):
                for p in range(3):
                    distorted |= t[p] != float("inf")
                    check(agree(o[p], t[p]), "%s from %s, frame %d plane %d: %.4f, ffmpeg %.2f"
                          % (name, how, n, p, o[p], t[p]))
            check(distorted, name + ": the encoder left some distortion")
        # The weighted ratio of all planes, odd sizes included, to the 4 decimals printed.
        ours, theirs = tool_yuv_ratio(ref, dist), peer_y4m_average(ref, dist)
        check(abs(ours - float(theirs)) <= 0.00005 + 5e-7,
              "%s: psnr_yuv %.4f, ffmpeg's average %s" % (name, ours, theirs))


def main():
    if not shutil.which("ffmpeg") or not has_encoders():
        print("skipped: ffmpeg with libx264 and libx265 is not installed")
        return 77
    tmp = tempfile.mkdtemp(prefix="frmcmp-peer-")
    atexit.register(shutil.rmtree, tmp, True)  # removed however the checks end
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
        check_ssim(name, ref, dist, size, pix_fmt)
    # SSIM at odd and tiny sizes, and with the target read from a pipe.
    for name, size, pix_fmt, encoder in [("444_8_odd", "33x17", "yuv444p", "libx264"),
                                         ("444_10_odd", "45x27", "yuv444p10le", "libx264"),
                                         ("420_8_tiny", "14x10", "yuv420p", "libx264"),
                                         ("422_8", "96x40", "yuv422p", "libx264")]:
        ref, dist = distorted_pair(tmp, name, size, pix_fmt, encoder)
        check_ssim(name, ref, dist, size, pix_fmt)
    ref, dist = distorted_pair(tmp, "420_8_pipe", "120x64", "yuv420p", "libx264")
    with open(dist, "rb") as f:
        check_ssim("420_8 through a pipe", ref, dist, "120x64", "yuv420p", stdin=f.read())
    check_y4m()
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    TOOL = sys.argv[1]
    EMULATOR = sys.argv[2:]
    sys.exit(main())
