#!/usr/bin/env python3
"""frmcmp --aom-ctc against libvmaf itself (its vmaf command): real encodes (libx264, libx265
through ffmpeg) and seeded noise, 8, 10, 12 and 16 bits, 4:2:0, 4:2:2 and 4:4:4, odd sizes,
identical pairs (the caps), raw and Y4M input, --aom-ctc v6.0 and v7.0. Both write XML; every
per-frame value, every pooled value and every aggregate (APSNR) of the metrics listed in
METRICS must agree to the digits libvmaf prints, at most one unit of its last digit apart, and
frmcmp must give no value that libvmaf does not. The counts of identical values and of values
one unit apart are printed per metric and in all.

A metric that frmcmp cannot compute for a pair (MS-SSIM below 176 x 176, PSNR-HVS above 12
bits) is named on frmcmp's standard error and left out of its report, and libvmaf gives no
value for it either. libvmaf then writes no frame at all, and leaves out the features after
the one that failed, so the other metrics are measured by one vmaf run each; pairs that every
metric can measure are measured by one run with every feature, whose order of values frmcmp's
XML must follow. CIEDE2000 of 4:2:2 is not compared: libvmaf reads other chroma samples than
the pixel's there (tests/ciede_model.py checks frmcmp's against a model of the definition).

A metric is checked once frmcmp has it: list libvmaf's feature option that --aom-ctc sets for
it in METRICS. libvmaf reads odd-sized 4:2:0 Y4M out of step (its chroma planes are a sample
short each way), 4:2:2 Y4M not at all and 16-bit Y4M not at all: those go to both as raw frames
(-w -h -p 422 -b N), odd 4:2:0 is left out.

usage: vmaf_check.py VMAF FRMCMP_TOOL [EMULATOR ...]
Exits with 77 (skipped), saying why, when vmaf is not built or ffmpeg or its encoders are
missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# libvmaf's feature options as --aom_ctc v6.0 gives them, in its order, by frmcmp's name of
# the metric; v7.0 measures float_ssim at full size.
METRICS = [
    ("psnr", "psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5"),
    ("ciede2000", "ciede"),
    ("float_ssim", "float_ssim=enable_db=true:clip_db=true"),
    ("float_ms_ssim", "float_ms_ssim=enable_db=true:clip_db=true"),
    ("psnr_hvs", "psnr_hvs"),
]
VERSION_OPTIONS = {"v6.0": {}, "v7.0": {"float_ssim": "float_ssim=scale=1:enable_db=true:"
                                                     "clip_db=true"}}

# Values compared, by metric: [identical, one unit of the last digit apart].
counts = {name: [0, 0] for name, _ in METRICS}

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
    aggregate = root.find("aggregate_metrics")
    for name, text in (aggregate.attrib.items() if aggregate is not None else ()):
        values[name] = text
    return values


def within_last_digit(ours, theirs):
    """The same text (inf, the score of identical frames, included), or at most one unit of
    the last digit libvmaf printed apart."""
    if ours == theirs:
        return True
    decimals = len(theirs.split(".")[1]) if "." in theirs else 0
    return abs(float(ours) - float(theirs)) <= 10.0 ** -decimals * 1.000001


def metric_of(key):
    """The metric of a value's key: "frame 3 psnr_hvs_cb", "float_ssim mean", "apsnr_y"."""
    name = key.split(" ")[-1] if key.startswith("frame ") else key.split(" ")[0]
    if name.startswith("apsnr_"):
        return "psnr"
    for metric, _ in sorted(METRICS, key=lambda m: -len(m[0])):
        if name == metric or name.startswith(metric + "_"):
            return metric
    return name


def order_of(xml):
    """The value names of the first frame and of the pooled metrics, in their order."""
    frame = re.search(r"<frame frameNum=\"0\" (.*)/>", xml)
    return (re.findall(r'(\w+)="', frame.group(1)) if frame else [],
            re.findall(r'<metric name="(\w+)"', xml))


def run_vmaf(args, features):
    """libvmaf's values with these feature options, and its XML (None where it failed)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "vmaf.xml")
        command = [VMAF] + args + ["--no_prediction", "--xml", "-o", out, "--thread", "1", "-q"]
        for feature in features:
            command += ["--feature", feature]
        p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if p.returncode != 0 or not os.path.exists(out):
            return {}, None
        with open(out) as f:
            xml = f.read()
    return measurements(xml), xml


def expected_absent(size, bits):
    """The metrics frmcmp cannot compute for frames of size and bits, with its reasons."""
    out = []
    if min(size) < 176:
        out.append(("float_ms_ssim", "frames smaller than 176x176"))
    if bits > 12:
        out.append(("psnr_hvs", "more than 12 bits"))
    return out


def compare(name, ref, dist, raw, size, bits, chroma, version="v6.0"):
    """raw: (w, h, chroma, bits) for raw input, or None for Y4M; size: (w, h)."""
    args = ["-r", ref, "-d", dist]
    tool = ["--aom-ctc", version, "--format", "xml"]
    if raw:
        w, h, chroma, bits = raw
        args += ["-w", str(w), "-h", str(h), "-p", chroma, "-b", str(bits)]
        tool += ["-w", str(w), "-h", str(h), "--pix-fmt",
                 "yuv%sp" % chroma + ("%dle" % bits if bits > 8 else "")]
    p = subprocess.run(EMULATOR + [TOOL] + tool + [ref, dist], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    absent = expected_absent(size, bits)
    refusals = "".join("error - %s cannot be computed: %s (%s, %s)\n" % (m, why, ref, dist)
                       for m, why in absent)
    if not check(p.returncode == 0 and p.stderr == refusals, "%s: frmcmp status %d %r"
                 % (name, p.returncode, p.stderr)):
        return
    ours = measurements(p.stdout)
    features = {m: VERSION_OPTIONS[version].get(m, option) for m, option in METRICS}
    absent_names = [m for m, _ in absent]
    if not absent:
        theirs, xml = run_vmaf(args, list(features.values()))
        if not check(xml is not None, "%s: vmaf failed" % name):
            return
        check(order_of(p.stdout) == order_of(xml), "%s: frmcmp's order of values %s, libvmaf's %s"
              % (name, order_of(p.stdout), order_of(xml)))
    else:
        theirs = {}
        for metric, feature in features.items():
            values, xml = run_vmaf(args, [feature])
            if metric in absent_names:
                check(not values,
                      "%s: libvmaf measured %s, which frmcmp cannot" % (name, metric))
            elif check(xml is not None, "%s: vmaf failed on %s" % (name, metric)):
                theirs.update(values)
    leave_out = ["ciede2000"] if chroma == "422" else []
    ours = {k: v for k, v in ours.items() if metric_of(k) not in leave_out}
    theirs = {k: v for k, v in theirs.items() if metric_of(k) not in leave_out}
    check(not any(metric_of(k) in absent_names for k in ours),
          "%s: frmcmp gives a value of a metric it says it cannot compute" % name)
    check(set(ours) <= set(theirs), "%s: values libvmaf does not give: %s"
          % (name, sorted(set(ours) - set(theirs))[:5]))
    # Every value of the listed metrics that libvmaf gives, frmcmp gives too.
    missing = [k for k in theirs if k not in ours]
    check(not missing, "%s: values frmcmp does not give: %s" % (name, missing[:5]))
    bad = [(k, ours[k], theirs[k]) for k in theirs if k in ours
           and not within_last_digit(ours[k], theirs[k])]
    check(not bad, "%s: %d values apart, first %s" % (name, len(bad), bad[:3]))
    for k in theirs:
        if k in ours and within_last_digit(ours[k], theirs[k]):
            counts[metric_of(k)][0 if ours[k] == theirs[k] else 1] += 1
    print("%-44s %4d values agree%s%s" % (
        name, len(theirs) - len(bad) - len(missing),
        "; absent from both: " + ", ".join(absent_names) if absent_names else "",
        "; not compared: " + ", ".join(leave_out) if leave_out else ""))


def main():
    if not (os.path.isfile(VMAF) and os.access(VMAF, os.X_OK)):
        print("skipped: libvmaf's vmaf is not built at %s (build it as "
              "../shared/peers/libvmaf/README.md says; .ci/run does)" % VMAF)
        return 77
    if shutil.which("ffmpeg") is None or not has_encoders():
        print("skipped: ffmpeg with libx264 and libx265 is needed for the encodes")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        # name, how the pair is made, its arguments (width and height first), raw input's
        # (w, h, chroma, bits) or None for Y4M, and the versions of --aom-ctc compared.
        cases = [
            ("x264 8-bit 4:2:0 Y4M", encoded, (352, 288, "yuv420p", "libx264", 10, True), None,
             ("v6.0", "v7.0")),
            ("x264 8-bit 4:2:0 640x480 Y4M", encoded,
             (640, 480, "yuv420p", "libx264", 3, True), None, ("v6.0", "v7.0")),
            ("x264 8-bit 4:2:0 raw", encoded, (176, 144, "yuv420p", "libx264", 6, False),
             (176, 144, "420", 8), ("v6.0",)),
            ("x265 10-bit 4:2:0 Y4M", encoded, (352, 288, "yuv420p10le", "libx265", 8, True),
             None, ("v6.0",)),
            ("x265 12-bit 4:4:4 Y4M", encoded, (176, 176, "yuv444p12le", "libx265", 6, True),
             None, ("v6.0",)),
            ("x264 10-bit 4:2:2 raw", encoded, (176, 144, "yuv422p10le", "libx264", 6, False),
             (176, 144, "422", 10), ("v6.0",)),
            ("x264 8-bit 4:2:2 raw", encoded, (192, 176, "yuv422p", "libx264", 4, False),
             (192, 176, "422", 8), ("v6.0",)),
            ("x264 8-bit 4:4:4 odd size Y4M", encoded, (175, 97, "yuv444p", "libx264", 6, True),
             None, ("v6.0",)),
            ("x264 8-bit 4:4:4 odd size 177x181 Y4M", encoded,
             (177, 181, "yuv444p", "libx264", 3, True), None, ("v6.0",)),
            ("noise 12-bit 4:2:0 Y4M", noise, (160, 90, "yuv420p12le", 30, 5, True), None,
             ("v6.0",)),
            ("noise 10-bit 4:4:4 odd size Y4M", noise, (97, 41, "yuv444p10le", 20, 5, True),
             None, ("v6.0",)),
            ("noise 8-bit 4:2:2 odd height raw", noise, (64, 37, "yuv422p", 10, 4, False),
             (64, 37, "422", 8), ("v6.0",)),
            ("noise 16-bit 4:2:0 raw", noise, (176, 176, "yuv420p16le", 20, 3, False),
             (176, 176, "420", 16), ("v6.0",)),
            ("identical 8-bit 4:2:0 Y4M", noise, (352, 288, "yuv420p", 0, 3, True), None,
             ("v6.0", "v7.0")),
            ("identical 10-bit 4:4:4 odd size Y4M", noise, (33, 17, "yuv444p10le", 0, 3, True),
             None, ("v6.0",)),
            ("identical 12-bit 4:2:2 raw", noise, (64, 36, "yuv422p12le", 0, 2, False),
             (64, 36, "422", 12), ("v6.0",)),
        ]
        for name, make, args, raw, versions in cases:
            ref, dist = make(tmp, name.replace(" ", "_").replace(":", ""), *args)
            pix_fmt = args[2]
            bits = int(re.search(r"p(\d+)le", pix_fmt).group(1)) if "le" in pix_fmt else 8
            chroma = pix_fmt[3:6]
            for version in versions:
                compare(name + " " + version, ref, dist, raw, args[:2], bits, chroma, version)
    total = [sum(c[0] for c in counts.values()), sum(c[1] for c in counts.values())]
    for metric, (same, apart) in list(counts.items()) + [("all", total)]:
        print("%-14s %6d values: %6d identical, %d one unit of the last digit apart"
              % (metric, same + apart, same, apart))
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
