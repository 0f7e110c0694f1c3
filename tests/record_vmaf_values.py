#!/usr/bin/env python3
"""Records what libvmaf prints for float_ssim and float_ms_ssim on small generated frame pairs,
as the table of gauss_ssim_test.cpp (VMAF_VALUES) that keeps every kernel variant honest.

The frames are made by the generator that gauss_ssim_test.cpp also implements (make_luma);
change one and the other together. To record again, with libvmaf's tool built:

    python3 tests/record_vmaf_values.py /path/to/vmaf > values.inc

and paste the rows into VMAF_VALUES. Each case is run three times: in decibels, clipped
(enable_db, clip_db), with libvmaf's automatic scale for float_ssim; as plain values; and, for
frames at least 384 samples on each side, with scale=1 (the full-size SSIM). A case too small
for MS-SSIM (libvmaf refuses the whole run) records only float_ssim, and prints nan for MS-SSIM.
"""
import os
import re
import subprocess
import sys
import tempfile

# name, width, height, chroma (420, 422, 444), depth, kind, frames
CASES = [
    ("noise_min_ms_ssim", 176, 176, 420, 8, "noise", 2),
    ("ramp_odd_444", 177, 181, 444, 8, "ramp", 2),
    ("noise_422_10bit", 200, 180, 422, 10, "noise", 2),
    ("ramp_odd_444_12bit", 191, 203, 444, 12, "ramp", 1),
    ("noise_16bit", 180, 176, 420, 16, "noise", 1),
    ("ramp_16bit_odd", 185, 177, 444, 16, "ramp", 1),
    ("same_clip", 176, 176, 420, 8, "same", 1),
    ("same_clip_10bit", 180, 178, 444, 10, "same", 1),
    ("flat", 176, 180, 420, 8, "flat", 1),
    ("checker_12bit", 178, 176, 444, 12, "checker", 1),
    ("ramp_scale2", 384, 386, 420, 8, "ramp", 1),
    ("noise_scale2_odd_10bit", 391, 387, 444, 10, "noise", 1),
    ("ramp_scale3_12bit", 700, 768, 444, 12, "ramp", 1),
    ("ramp_scale4", 1030, 1002, 420, 8, "ramp", 1),
    ("window_only", 11, 11, 444, 8, "noise", 2),
    ("narrow_odd", 13, 40, 444, 10, "ramp", 1),
]


def lcg(state):
    state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
    return state, state >> 8


def make_luma(width, height, depth, kind, seed, frame):
    """The luma planes of one frame pair, as lists of sample values."""
    peak = (1 << depth) - 1
    state = (seed * 1000003 + frame * 7919) & 0xFFFFFFFF
    ref, dist = [], []
    for y in range(height):
        for x in range(width):
            if kind == "flat":
                r, d = peak // 16, peak * 7 // 8
            elif kind == "checker":
                r = peak if (x + y) & 1 else 0
                d = peak - r
            else:
                if kind == "ramp":
                    state, n = lcg(state)
                    r = (x + 2 * y) * peak // (width + 2 * height) + n % (peak // 32 + 1)
                    a = peak // 32
                else:
                    state, n = lcg(state)
                    r = n % (peak + 1)
                    a = peak // 8
                r = min(r, peak)
                state, n = lcg(state)
                d = r if kind == "same" else min(max(r + n % (2 * a + 1) - a, 0), peak)
            ref.append(r)
            dist.append(d)
    return ref, dist


def frame_bytes(luma, width, height, chroma, depth):
    cw = (width + 1) // 2 if chroma in (420, 422) else width
    ch = (height + 1) // 2 if chroma == 420 else height
    samples = luma + [(1 << depth) >> 1] * (2 * cw * ch)
    if depth == 8:
        return bytes(samples)
    return b"".join(v.to_bytes(2, "little") for v in samples)


def run_vmaf(vmaf, ref, dist, case, features):
    name, width, height, chroma, depth, kind, frames = case
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.xml")
        command = [vmaf, "-r", ref, "-d", dist, "-w", str(width), "-h", str(height),
                   "-p", str(chroma), "-b", str(depth), "--no_prediction", "--xml",
                   "-o", out, "--thread", "1", "-q"]
        for feature in features:
            command += ["--feature", feature]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            return None
        text = open(out).read()
    values = {}
    for frame in re.finditer(r"<frame frameNum=\"(\d+)\"([^/]*)/>", text):
        for key, value in re.findall(r"(\w+)=\"([^\"]+)\"", frame.group(2)):
            values.setdefault(key, []).append(value)
    return values


def main():
    vmaf = sys.argv[1] if len(sys.argv) > 1 else "vmaf"
    for seed, case in enumerate(CASES, 1):
        name, width, height, chroma, depth, kind, frames = case
        with tempfile.TemporaryDirectory() as tmp:
            ref_path, dist_path = os.path.join(tmp, "r.yuv"), os.path.join(tmp, "d.yuv")
            with open(ref_path, "wb") as ref, open(dist_path, "wb") as dist:
                for n in range(frames):
                    r, d = make_luma(width, height, depth, kind, seed, n)
                    ref.write(frame_bytes(r, width, height, chroma, depth))
                    dist.write(frame_bytes(d, width, height, chroma, depth))
            runs = [("db", "enable_db=true:clip_db=true", ""), ("plain", "", "")]
            if min(width, height) >= 384:
                runs.append(("full", "scale=1:enable_db=true:clip_db=true", ""))
            for form, options, _ in runs:
                ssim = "float_ssim" + ("=" + options if options else "")
                ms_options = options.replace("scale=1:", "")
                ms = "float_ms_ssim" + ("=" + ms_options if ms_options else "")
                values = run_vmaf(vmaf, ref_path, dist_path, case, [ssim, ms])
                if values is None or "float_ms_ssim" not in values:
                    values = run_vmaf(vmaf, ref_path, dist_path, case, [ssim])
                    values["float_ms_ssim"] = ["nan"] * frames
                for n in range(frames):
                    print(f'    {{"{name}", {seed}, {width}, {height}, {chroma}, {depth}, '
                          f'"{kind}", "{form}", {n}, "{values["float_ssim"][n]}", '
                          f'"{values["float_ms_ssim"][n]}"}},')


if __name__ == "__main__":
    main()
