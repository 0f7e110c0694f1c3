#!/usr/bin/env python3
"""frmcmp --aom-ctc against libvmaf itself (its vmaf command): real encodes (libx264, libx265
through ffmpeg) and seeded noise, 8, 10 and 12 bits, 4:2:0, 4:2:2 and 4:4:4, odd sizes,
identical pairs (the caps), raw and Y4M input. Both write XML; every per-frame value, every
pooled value and every aggregate (APSNR) of the metrics listed in METRICS must agree to the
digits libvmaf prints, at most one unit of its last digit apart, and frmcmp must give no value
that libvmaf does not.

A metric is checked once frmcmp has it: list libvmaf's feature option that --aom-ctc sets for
it in METRICS. libvmaf reads odd-sized 4:2:0 Y4M out of step (its chroma planes are a sample
short each way), and 4:2:2 Y4M not at all: 4:2:2 goes to both as raw frames
(-w -h -p 422 -b N), odd 4:2:0 is left out.

usage: vmaf_check.py VMAF FRMCMP_TOOL [EMULATOR ...]
Exits with 77 (skipped), saying why, when vmaf is not built or ffmpeg or its encoders are
missing."""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# libvmaf's feature options as --aom_ctc v6.0 gives them, for the metrics frmcmp measures.
METRICS = [
    "psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5",
]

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


def encoded(tmp, name, w, h, pix_fmt, encoder, frames, y4m):
    """A synthetic source and its encoded-then-decoded copy, as Y4M or raw files."""
    ext = "y4m" if y4m else "yuv"
    fmt = ["-f", "yuv4mpegpipe", "-strict", "-1"] if y4m else ["-f", "rawvideo"]
    ref, dist, coded = (os.path.join(tmp, name + s) for s in ("_ref." + ext, "_dist." + ext,
                                                               ".mkv"))
    source = "testsrc2=s=%dx%d:r=25:d=%g" % (w + w % 2, h + h % 2, frames / 25.0)
    # Cropped in 4:4:4, where odd sizes stay odd.
    ffmpeg("-f", "lavfi", "-i", source + ",format=yuv444p,crop=%d:%d:0:0" % (w, h),
           "-pix_fmt", pix_fmt, *fmt, ref)
    params = ["-x265-params", "log-level=error"] if encoder == "libx265" else []
    ffmpeg("-i", ref, "-c:v", encoder, *params, "-crf", "30", "-preset", "ultrafast",
           "-pix_fmt", pix_fmt, coded) if y4m else \
        ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (w, h), "-i", ref,
               "-c:v", encoder, *params, "-crf", "30", "-preset", "ultrafast",
               "-pix_fmt", pix_fmt, coded)
    ffmpeg("-i", coded, "-pix_fmt", pix_fmt, *fmt, dist)
    return ref, dist


def noise(tmp, name, w, h, pix_fmt, strength, frames, y4m):
    """A synthetic source and a copy with seeded noise (strength 0: the same frames)."""
    ext = "y4m" if y4m else "yuv"
    fmt = ["-f", "yuv4mpegpipe", "-strict", "-1"] if y4m else ["-f", "rawvideo"]
    ref, dist = (os.path.join(tmp, name + s) for s in ("_ref." + ext, "_dist." + ext))
    source = "testsrc2=s=%dx%d:r=25:d=%g" % (w + w % 2, h + h % 2, frames / 25.0)
    # Cropped in 4:4:4, where odd sizes stay odd.
    ffmpeg("-f", "lavfi", "-i", source + ",format=yuv444p,crop=%d:%d:0:0" % (w, h),
           "-pix_fmt", pix_fmt, *fmt, ref)
    if strength == 0:
        shutil.copyfile(ref, dist)
    else:
        ffmpeg("-i", ref, "-vf", "noise=alls=%d:allf=t:all_seed=28" % strength,
               "-pix_fmt", pix_fmt, *fmt, dist) if y4m else \
            ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (w, h), "-i", ref,
                   "-vf", "noise=alls=%d:allf=t:all_seed=28" % strength, "-pix_fmt", pix_fmt,
                   *fmt, dist)
    return ref, dist


def measurements(xml):
    """Per-frame, pooled and aggregate values of an XML report, by name, as printed."""
    root = ET.fromstring(xml)
    values = {}
    for frame in root.findall("frames/frame"):
        for name, text in frame.attrib.items():
            if name != "frameNum":
                values["frame %s %s" % (frame.get("frameNum"), name)] = text
    for metric in root.findall("pooled_metrics/metric"):
        for pool, text in metric.attrib.items():
            if pool != "name":
                values["%s %s" % (metric.get("name"), pool)] = text
    for name, text in root.find("aggregate_metrics").attrib.items():
        values[name] = text
    return values


def within_last_digit(ours, theirs):
    """At most one unit of the last digit libvmaf printed apart."""
    decimals = len(theirs.split(".")[1]) if "." in theirs else 0
    return abs(float(ours) - float(theirs)) <= 10.0 ** -decimals * 1.000001


def compare(name, ref, dist, raw):
    """raw: (w, h, chroma, bits) for raw input, or None for Y4M."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "vmaf.xml")
        args = [VMAF, "-r", ref, "-d", dist, "--no_prediction", "--xml", "-o", out,
                "--thread", "1", "-q"]
        for feature in METRICS:
            args += ["--feature", feature]
        tool = ["--aom-ctc", "v6.0", "--format", "xml"]
        if raw:
            w, h, chroma, bits = raw
            args += ["-w", str(w), "-h", str(h), "-p", chroma, "-b", str(bits)]
            tool += ["-w", str(w), "-h", str(h), "--pix-fmt",
                     "yuv%sp" % chroma + ("%dle" % bits if bits > 8 else "")]
        p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if not check(p.returncode == 0, "%s: vmaf failed: %s" % (name, p.stderr.strip())):
            return
        with open(out) as f:
            theirs = measurements(f.read())
    p = subprocess.run(EMULATOR + [TOOL] + tool + [ref, dist], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if not check(p.returncode == 0 and p.stderr == "", "%s: frmcmp status %d %r"
                 % (name, p.returncode, p.stderr)):
        return
    ours = measurements(p.stdout)
    check(set(ours) <= set(theirs), "%s: values libvmaf does not give: %s"
          % (name, sorted(set(ours) - set(theirs))[:5]))
    # Every value of the listed metrics that libvmaf gives, frmcmp gives too.
    missing = [k for k in theirs if k not in ours]
    check(not missing, "%s: values frmcmp does not give: %s" % (name, missing[:5]))
    bad = [(k, ours[k], theirs[k]) for k in theirs if k in ours
           and not within_last_digit(ours[k], theirs[k])]
    check(not bad, "%s: %d values apart, first %s" % (name, len(bad), bad[:3]))
    print("%-40s %4d values agree" % (name, len(theirs) - len(bad) - len(missing)))


def main():
    if not (os.path.isfile(VMAF) and os.access(VMAF, os.X_OK)):
        print("skipped: libvmaf's vmaf is not built at %s (build it as "
              "../shared/peers/libvmaf/README.md says; .ci/run does)" % VMAF)
        return 77
    if shutil.which("ffmpeg") is None or not has_encoders():
        print("skipped: ffmpeg with libx264 and libx265 is needed for the encodes")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        cases = [
            ("x264 8-bit 4:2:0 Y4M", encoded, (352, 288, "yuv420p", "libx264", 10, True), None),
            ("x264 8-bit 4:2:0 raw", encoded, (176, 144, "yuv420p", "libx264", 6, False),
             (176, 144, "420", 8)),
            ("x265 10-bit 4:2:0 Y4M", encoded, (352, 288, "yuv420p10le", "libx265", 8, True),
             None),
            ("x265 12-bit 4:4:4 Y4M", encoded, (176, 144, "yuv444p12le", "libx265", 6, True),
             None),
            ("x264 10-bit 4:2:2 raw", encoded, (176, 144, "yuv422p10le", "libx264", 6, False),
             (176, 144, "422", 10)),
            ("x264 8-bit 4:4:4 odd size Y4M", encoded, (175, 97, "yuv444p", "libx264", 6, True),
             None),
            ("noise 12-bit 4:2:0 Y4M", noise, (160, 90, "yuv420p12le", 30, 5, True), None),
            ("noise 10-bit 4:4:4 odd size Y4M", noise, (97, 41, "yuv444p10le", 20, 5, True),
             None),
            ("noise 8-bit 4:2:2 odd height raw", noise, (64, 37, "yuv422p", 10, 4, False),
             (64, 37, "422", 8)),
            ("identical 8-bit 4:2:0 Y4M", noise, (352, 288, "yuv420p", 0, 3, True), None),
            ("identical 10-bit 4:4:4 odd size Y4M", noise, (33, 17, "yuv444p10le", 0, 3, True),
             None),
            ("identical 12-bit 4:2:2 raw", noise, (64, 36, "yuv422p12le", 0, 2, False),
             (64, 36, "422", 12)),
        ]
        for name, make, args, raw in cases:
            ref, dist = make(tmp, name.replace(" ", "_").replace(":", ""), *args)
            compare(name, ref, dist, raw)
    print("not compared: odd-sized 4:2:0, which libvmaf reads out of step")
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    VMAF = sys.argv[1]
    TOOL = sys.argv[2]
    EMULATOR = sys.argv[3:]
    sys.exit(main())
