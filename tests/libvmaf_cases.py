"""Small frame pairs, generated the same way on every run, that libvmaf has measured: the cases
that record_libvmaf.py gives to libvmaf and libvmaf_values.py to frmcmp. Each is written as
Y4M, or as raw frames for 4:2:2, which libvmaf cannot read from Y4M."""
import random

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
]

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


def measured_lines(xml):
    """The lines of an XML report that hold measurements: from <frames> to <aggregate_metrics>."""
    lines = xml.split("\n")
    start = lines.index("  <frames>")
    end = next(i for i, line in enumerate(lines) if line.startswith("  <aggregate_metrics"))
    return lines[start:end + 1]
