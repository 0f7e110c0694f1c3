"""Small frame pairs, generated the same way on every run, that libvmaf has measured: the cases
that record_libvmaf.py gives to libvmaf and libvmaf_values.py to frmcmp. Each is written as
Y4M, or as raw frames for 4:2:2, which libvmaf cannot read from Y4M. Below 176 x 176 frmcmp
cannot compute MS-SSIM, and libvmaf fails there; the two largest cases have it."""
import random
import re

# name, width, height, chroma ("420", "422", "444"), bits, frames, noise (0: identical pair)
CASES = [
    ("noise 8-bit 4:2:0", 48, 32, "420", 8, 3, 12),
    ("noise 10-bit 4:2:0", 48, 32, "420", 10, 3, 40),
    ("noise 12-bit 4:4:4 odd size", 33, 17, "444", 12, 2, 300),
    ("noise 10-bit 4:2:2 raw", 32, 18, "422", 10, 2, 5),
    ("light noise 8-bit 4:4:4", 40, 24, "444", 8, 4, 1),
    ("identical 8-bit 4:2:0", 48, 32, "420", 8, 2, 0),
    ("identical 10-bit 4:4:4 odd size", 35, 9, "444", 10, 2, 0),
    ("identical 12-bit 4:2:2 raw", 32, 18, "422", 12, 1, 0),
    ("noise 8-bit 4:2:0 at MS-SSIM's least size", 176, 176, "420", 8, 2, 20),
    ("noise 10-bit 4:4:4 MS-SSIM", 184, 176, "444", 10, 1, 60),
]

# The metrics of --aom-ctc beside PSNR, by the names libvmaf gives their values.
METRICS = ["ciede2000", "float_ssim", "float_ms_ssim", "psnr_hvs"]

SUBSAMPLING = {"420": (2, 2), "422": (2, 1), "444": (1, 1)}


def frames(case, seed):
    """The reference (seed 0) or target (seed 1) frames of a case, as file bytes of samples."""
    _, w, h, chroma, bits, count, noise = case
    sx, sy = SUBSAMPLING[chroma]
    samples = w * h + 2 * ((w + sx - 1) // sx) * ((h + sy - 1) // sy)
    top = (1 << bits) - 1
    base = random.Random(7)
    shake = random.Random(100 + seed)
    out = []
    for _ in range(count):
        values = [base.randint(0, top) for _ in range(samples)]
        if seed and noise:
            values = [min(top, max(0, v + shake.randint(-noise, noise))) for v in values]
        if bits == 8:
            out.append(bytes(values))
        else:
            out.append(b"".join(v.to_bytes(2, "little") for v in values))
    return out


def raw_input(case):
    return case[3] == "422"


def write_pair(case, folder):
    """Writes the case's two inputs into folder; returns their paths."""
    name, w, h, chroma, bits, _, _ = case
    tag = chroma if bits == 8 else "%sp%d" % (chroma, bits)
    paths = []
    for seed, side in ((0, "ref"), (1, "trg")):
        data = frames(case, seed)
        path = "%s/%s.%s" % (folder, side, "yuv" if raw_input(case) else "y4m")
        with open(path, "wb") as f:
            if not raw_input(case):
                f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s\n" % (w, h, tag.encode()))
            for frame in data:
                if not raw_input(case):
                    f.write(b"FRAME\n")
                f.write(frame)
        paths.append(path)
    return paths


def frmcmp_args(case):
    """frmcmp's options for the case's inputs beside --aom-ctc."""
    _, w, h, chroma, bits, _, _ = case
    if not raw_input(case):
        return []
    return ["-w", str(w), "-h", str(h), "--pix-fmt",
            "yuv%sp" % chroma + ("" if bits == 8 else "%dle" % bits)]


def vmaf_args(case):
    _, w, h, chroma, bits, _, _ = case
    if not raw_input(case):
        return []
    return ["-w", str(w), "-h", str(h), "-p", chroma, "-b", str(bits)]


def excluded(case):
    """Metrics whose values are not compared: CIEDE2000 of 4:2:2, where libvmaf reads other
    chroma samples than the pixel's."""
    return ["ciede2000"] if case[3] == "422" else []


def absent(case):
    """The metrics frmcmp cannot compute for the case, with the reason it gives, in its order:
    MS-SSIM below 176 x 176, Gaussian SSIM below its 11 x 11 window (the automatic scale is 1
    at these sizes), PSNR-HVS above 12 bits. libvmaf fails on the first and third, and gives
    a number for the second that is no SSIM (-0.000000 for identical frames of 35 x 9)."""
    _, w, h, _, bits, _, _ = case
    out = []
    if min(w, h) < 11:
        out.append(("float_ssim", "frames smaller than 11x11"))
    if min(w, h) < 176:
        out.append(("float_ms_ssim", "frames smaller than 176x176"))
    if bits > 12:
        out.append(("psnr_hvs", "more than 12 bits"))
    return out


def leave_out(lines, names):
    """Measured lines less the values of the metrics named (a metric's values are named as it
    or begin with its name and "_")."""
    out = []
    for line in lines:
        for name in names:
            line = re.sub(r' %s(_\w+)?="[^"]*"' % name, "", line)
        if not any(re.match(r'    <metric name="%s(_\w+)?" ' % name, line) for name in names):
            out.append(line)
    return out


def measured_lines(xml, names=()):
    """The lines of an XML report that hold measurements: from <frames> to <aggregate_metrics>,
    less the values of the metrics named."""
    lines = xml.split("\n")
    start = lines.index("  <frames>")
    end = next(i for i, line in enumerate(lines) if line.startswith("  <aggregate_metrics"))
    return leave_out(lines[start:end + 1], names)
