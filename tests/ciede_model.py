#!/usr/bin/env python3
"""An independent model of frmcmp's CIEDE2000 score, written with numpy from the definition:
chroma repeated to full size as the layout means (4:2:0 both ways, 4:2:2 across), Y'CbCr to
R'G'B' with BT.709 limited-range coefficients, linearisation, XYZ (D65), L*a*b*, CIEDE2000 with
k_L 0.65, k_C 1, k_H 4 per pixel, and 45 - 20 log10 of the frame's mean. Each step is rounded
to float32 where libvmaf keeps a float; numpy's own transcendental functions stand in for the C
library's.

As a test: python3 ciede_model.py [EMULATOR...] CIEDE_SCORE generates small frames of every
layout and depth, runs tests/ciede_score (one score per frame pair, "%.6f"), and
requires every score to equal the model's or to be one unit of the last digit apart. Exits 77
(skipped) where numpy is missing.
"""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("numpy is not installed: the CIEDE2000 model cannot run")
    sys.exit(77)

F = np.float32
D = np.float64


def f32(x):
    return np.asarray(x, dtype=D).astype(F).astype(D)


def lab_of(y, u, v, depth):
    scale = float(1 << (depth - 8))
    y = (y.astype(D) - 16.0 * scale) * (1.0 / (219.0 * scale))
    u = (u.astype(D) - 128.0 * scale) * (1.0 / (224.0 * scale))
    v = (v.astype(D) - 128.0 * scale) * (1.0 / (224.0 * scale))
    rgb = [y + 1.28033 * v, y - 0.21482 * u - 0.38059 * v, y + 2.12798 * u]
    lin = []
    for c in rgb:
        with np.errstate(invalid="ignore"):
            curve = np.power((c + 0.055) * (1.0 / 1.055), 2.4)
        lin.append(np.where(c > 10.0 / 255.0, curve, c * (1.0 / 12.92)))
    r, g, b = lin
    x = r * 0.4124564390896921 + g * 0.357576077643909 + b * 0.18043748326639894
    yy = r * 0.21267285140562248 + g * 0.715152155287818 + b * 0.07217499330655958
    z = r * 0.019333895582329317 + g * 0.119192025881303 + b * 0.9503040785363677

    def f(t):
        with np.errstate(invalid="ignore"):
            root = np.power(t, 1.0 / 3.0)
        return f32(np.where(t > 216.0 / 24389.0, root, (24389.0 / 27.0 * t + 16.0) / 116.0))

    fx, fy, fz = f(x * (1.0 / 0.95047)), f(yy), f(z * (1.0 / 1.08883))
    return f32(116.0 * fy - 16.0), f32(500.0 * (fx - fy)), f32(200.0 * (fy - fz))


def delta_e(p, q, k_l=float(F(0.65)), k_c=1.0, k_h=4.0):
    pi = np.pi
    l1, a1, b1 = p
    l2, a2, b2 = q
    dl = f32(l2 - l1)
    lbar = f32(l1 + l2) / 2
    c1 = f32(np.sqrt(a1 * a1 + b1 * b1))
    c2 = f32(np.sqrt(a2 * a2 + b2 * b2))
    cbar = f32(c1 + c2) / 2
    g = 1 - np.sqrt(cbar ** 7 / (cbar ** 7 + 25.0 ** 7))
    ap1 = f32(a1 + (a1 / 2) * g)
    ap2 = f32(a2 + (a2 / 2) * g)
    cp1 = f32(np.sqrt(ap1 * ap1 + b1 * b1))
    cp2 = f32(np.sqrt(ap2 * ap2 + b2 * b2))
    cbp = f32(cp1 + cp2) / 2
    dcp = f32(cp2 - cp1)
    t = f32(lbar - 50)
    sl = f32(1.0 + 0.015 * t * t / np.sqrt(20 + t * t))
    sc = f32(1.0 + 0.045 * cbp)

    def hue(b, a):
        h = f32(np.arctan2(b, a))
        h = np.where(h < 0, f32(h + 2 * pi), h)
        return np.where((b == 0) & (a == 0), 0.0, h)

    h1, h2 = hue(b1, ap1), hue(b2, ap2)
    d = f32(h2 - h1)
    far = np.abs(d) > pi
    dh = np.where(far, np.where(h2 <= h1, f32(d + 2 * pi), f32(d - 2 * pi)), d)
    dh = np.where((c1 == 0) | (c2 == 0), 0.0, dh)
    dbh = f32(2.0 * np.sqrt(f32(cp1 * cp2)) * np.sin(dh / 2.0))
    s = f32(h1 + h2)
    hbar = f32(np.where(far, s + 2 * pi, s) / 2.0)
    tt = f32(1.0 - 0.17 * np.cos(hbar - pi / 6.0) + 0.24 * np.cos(2.0 * hbar)
             + 0.32 * np.cos(3.0 * hbar + pi / 30.0) - 0.20 * np.cos(4.0 * hbar - 7.0 * pi / 20.0))
    sh = f32(1.0 + 0.015 * cbp * tt)
    deg = f32(hbar * (180.0 / pi))
    turn = f32((deg - 275.0) * (1.0 / 25.0))
    c7 = f32(cbp.astype(F) ** F(7))
    ratio = f32(c7 / f32(c7 + float(F(25.0 ** 7))))
    ang = f32(f32(60.0 * np.exp(-f32(turn * turn))) * (pi / 180.0))
    rt = f32(-2.0 * np.sqrt(ratio) * np.sin(ang))
    lightness = f32(dl / f32(k_l * sl))
    chroma = f32(dcp / f32(k_c * sc))
    hh = f32(dbh / f32(k_h * sh))
    with np.errstate(invalid="ignore"):
        return f32(np.sqrt(lightness ** 2 + chroma ** 2 + hh ** 2 + f32(f32(rt * chroma) * hh)))


def planes(frame, w, h, layout, depth):
    dtype = np.uint8 if depth == 8 else np.dtype("<u2")
    cw = w if layout == "444" else (w + 1) // 2
    ch = (h + 1) // 2 if layout == "420" else h
    data = np.frombuffer(frame, dtype=dtype)
    y = data[:w * h].reshape(h, w)
    u = data[w * h:w * h + cw * ch].reshape(ch, cw)
    v = data[w * h + cw * ch:w * h + 2 * cw * ch].reshape(ch, cw)
    rows = np.arange(h) // (2 if layout == "420" else 1)
    cols = np.arange(w) // (1 if layout == "444" else 2)
    return y, u[rows][:, cols], v[rows][:, cols]


def score(ref, dst, w, h, layout, depth):
    p = lab_of(*planes(ref, w, h, layout, depth), depth)
    q = lab_of(*planes(dst, w, h, layout, depth), depth)
    de = delta_e(p, q).ravel()
    total = 0.0
    for v in de:  # in scan order, as the C sum runs
        total += float(v)
    with np.errstate(divide="ignore"):
        return 45.0 - 20.0 * np.log10(total / (w * h))


def frame_bytes(w, h, layout, depth):
    cw = w if layout == "444" else (w + 1) // 2
    ch = (h + 1) // 2 if layout == "420" else h
    return (w * h + 2 * cw * ch) * (1 if depth == 8 else 2)


def cases():
    rng = np.random.default_rng(30)
    for layout in ("420", "422", "444"):
        for depth, w, h in ((8, 17, 9), (9, 4, 3), (10, 16, 6), (12, 9, 7), (14, 5, 2),
                            (16, 7, 5)):
            top = (1 << depth) - 1
            n = frame_bytes(w, h, layout, depth) // (1 if depth == 8 else 2)
            dtype = np.uint8 if depth == 8 else np.dtype("<u2")
            ref = rng.integers(0, top + 1, n)
            near = np.clip(ref + rng.integers(-top // 40, top // 40 + 1, n), 0, top)
            far = rng.integers(0, top + 1, n)
            for dst in (near, far):
                yield layout, depth, w, h, ref.astype(dtype).tobytes(), dst.astype(dtype).tobytes()


def main():
    tool = sys.argv[1:]
    if not tool:
        print(__doc__)
        return 2
    failures = 0
    count = 0
    exact = 0
    with tempfile.TemporaryDirectory() as tmp:
        for layout, depth, w, h, ref, dst in cases():
            a, b = os.path.join(tmp, "r"), os.path.join(tmp, "d")
            open(a, "wb").write(ref)
            open(b, "wb").write(dst)
            out = subprocess.run(tool + [str(w), str(h), layout, str(depth), a, b],
                                 capture_output=True, text=True, check=True).stdout.split()
            want = "%.6f" % score(ref, dst, w, h, layout, depth)
            got = out[0]
            count += 1
            exact += got == want
            if got != want and abs(float(got) - float(want)) > 1.5e-6:
                failures += 1
                print("%s %d-bit %dx%d: frmcmp %s, model %s" % (layout, depth, w, h, got, want))
    print("%d of %d scores equal to the model's, the rest one unit of the last digit apart"
          % (exact, count))
    print("%d passed, %d failed" % (count - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
