#!/usr/bin/env python3
"""Records the CIEDE2000 scores that libvmaf prints for the small generated frame pairs of
ciede_test.cpp's LibvmafScores table, and prints the table's rows.

To record again (after a change of cases or of libvmaf):
    python3 tests/ciede_libvmaf.py /path/to/libvmaf/tools/vmaf > rows.txt
and paste rows.txt into LIBVMAF_SCORES in tests/ciede_test.cpp. libvmaf reads 8, 10, 12 and 16
bits; its tool fails on 4:2:0 frames of odd size and its ciede reads 4:2:2 chroma wrongly, so
the table holds 4:2:0 of even size and 4:4:4 of any size (ciede_model.py covers the rest).

The frames come from the generator that ciede_test.cpp uses: a 64-bit LCG, each sample
(state >> 33) mod (top + 1), whatever the case's kind makes of it.
"""
import os
import re
import subprocess
import sys
import tempfile

# layout, depth, width, height, kind, seed; kinds: noise (independent frames), near (the
# second within 1/50 of the range of the first), flat (each frame one code), extreme (0
# against the largest code)
CASES = [
    ("420", 8, 64, 48, "near", 1),
    ("420", 8, 64, 48, "noise", 2),
    ("420", 8, 16, 8, "extreme", 3),
    ("420", 8, 18, 6, "flat", 4),
    ("444", 8, 31, 19, "near", 5),
    ("444", 8, 9, 5, "extreme", 6),
    ("420", 10, 32, 18, "near", 7),
    ("420", 10, 20, 10, "noise", 8),
    ("444", 10, 17, 3, "near", 9),
    ("420", 12, 34, 12, "near", 10),
    ("444", 12, 17, 11, "near", 11),
    ("444", 12, 13, 7, "flat", 12),
    ("420", 16, 24, 10, "near", 13),
    ("420", 16, 8, 4, "extreme", 14),
    ("444", 16, 9, 7, "noise", 15),
    ("444", 16, 11, 5, "near", 16),
]


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self, top):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % (top + 1)


def frames(layout, depth, w, h, kind, seed):
    cw = w if layout == "444" else (w + 1) // 2
    ch = (h + 1) // 2 if layout == "420" else h
    n = w * h + 2 * cw * ch
    top = (1 << depth) - 1
    rng = Lcg(seed)
    if kind == "flat":
        ref, dst = [rng.next(top)] * n, [rng.next(top)] * n
    elif kind == "extreme":
        ref, dst = [0] * n, [top] * n
    else:
        ref = [rng.next(top) for _ in range(n)]
        if kind == "noise":
            dst = [rng.next(top) for _ in range(n)]
        else:
            spread = top // 50
            dst = [min(top, max(0, v + rng.next(2 * spread) - spread)) for v in ref]
    size = 1 if depth == 8 else 2
    pack = lambda vs: b"".join(v.to_bytes(size, "little") for v in vs)
    return pack(ref), pack(dst)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    vmaf = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for layout, depth, w, h, kind, seed in CASES:
            ref, dst = frames(layout, depth, w, h, kind, seed)
            r, d, x = (os.path.join(tmp, n) for n in ("r.yuv", "d.yuv", "out.xml"))
            open(r, "wb").write(ref)
            open(d, "wb").write(dst)
            subprocess.run([vmaf, "-r", r, "-d", d, "-w", str(w), "-h", str(h), "-p", layout,
                            "-b", str(depth), "--no_prediction", "--feature", "ciede",
                            "--xml", "-o", x, "--thread", "1"],
                           check=True, capture_output=True)
            frame = re.search(r'<frame [^>]*ciede2000="([^"]*)"', open(x).read())
            print('    {"%s", %d, %d, %d, "%s", %d, "%s"},'
                  % (layout, depth, w, h, kind, seed, frame.group(1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
