#!/usr/bin/env python3
"""frmcmp-bdrate against the methods as published, computed here with scipy's PCHIP
(pchip_interpolate for av2, PchipInterpolator for awcy) and numpy's polyfit (vceg): random but
realistic RD curves of 4 to 6 points for three kinds of metric (PSNR, SSIM, VMAF with its
saturated top), and curves made to fail each rule. Every BD-rate must agree within 0.01
percentage points and every failure must carry its name; also the CSV and TSV reports carry
the same results as the JSON one. Prints the largest difference per method.

Exits 77 (skipped) when scipy or numpy cannot be imported.
usage: bdrate_check.py FRMCMP_BDRATE [EMULATOR ...] [--cases N] [--seed S]"""
import argparse
import csv
import io
import json
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import scipy.interpolate
except ImportError as e:
    print("skipped: the reference needs numpy and scipy (Debian: python3-numpy, python3-scipy): %s" % e)
    sys.exit(77)

TOLERANCE = 0.01  # percentage points
# A result beyond ±1000 % comes from a curve that is nearly flat somewhere (VMAF near 100, a
# cubic swinging between two close qualities); the fit is ill-conditioned there, and such a
# result, which no one would quote, is held to a relative difference instead.
WILD = 1000.0
WILD_RELATIVE = 1e-6


def agrees(have, want):
    if abs(want) > WILD:
        return abs(have - want) <= WILD_RELATIVE * abs(want)
    return abs(have - want) <= TOLERANCE


# --- The methods as published -------------------------------------------------------------

def first_fault(faults, order):
    """Where the two curves fail in different ways, the fault named is the first in order,
    whichever curve has it."""
    for fault in order:
        if fault in faults:
            return fault
    return None


def av2(points_a, points_b, vmaf):
    """The AOM AV2 test conditions' BD-rate, step by step."""
    curves = []
    for points in (points_a, points_b):
        pts = list(points)
        if vmaf:
            # The saturated top of a VMAF curve: in order of rate, the first point whose
            # quality falls from one at 99.5 or above goes, with every point of higher rate.
            pts.sort(key=lambda p: (p[0], p[1]))
            for i in range(1, len(pts)):
                if pts[i - 1][1] >= 99.5 and pts[i][1] < pts[i - 1][1]:
                    pts = pts[:i]
                    break
        pts.sort(key=lambda p: (p[1], p[0]))
        if not all(x[0] <= y[0] and x[1] <= y[1] for x, y in zip(pts, pts[1:])):
            return "non-monotonic"
        logr = [math.log(p[0]) for p in pts]
        q = [100.0 if p[1] == float("inf") else p[1] for p in pts]
        if any(y < x for x, y in zip(q, q[1:])):
            return "non-monotonic"
        keep = [0] + [i for i in range(1, len(q)) if q[i] != q[i - 1]]
        curves.append(([q[i] for i in keep], [logr[i] for i in keep]))
    if any(len(c[0]) < 2 for c in curves):
        return "too few points"
    (q1, l1), (q2, l2) = curves
    lo, hi = max(min(q1), min(q2)), min(max(q1), max(q2))
    if lo >= hi:
        return "no overlap"
    samples, step = np.linspace(lo, hi, num=100, retstep=True)
    v1 = scipy.interpolate.pchip_interpolate(q1, l1, samples)
    v2 = scipy.interpolate.pchip_interpolate(q2, l2, samples)
    trapezoid = getattr(np, "trapezoid", None) or np.trapz
    diff = (trapezoid(v2, dx=step) - trapezoid(v1, dx=step)) / (hi - lo)
    return (math.exp(diff) - 1) * 100


def awcy(points_a, points_b):
    """AWCY's report: PCHIP of log(rate), 5000 samples from p0 spaced (p1 - p0) / 5000."""
    curves, faults = [], []
    for points in (points_a, points_b):
        pts = sorted(points, key=lambda p: (p[0], p[1]))
        if any(math.isinf(p[1]) for p in pts):
            faults.append("infinite quality")
        elif len(pts) < 2:
            faults.append("too few points")
        elif not all(y[1] > x[1] for x, y in zip(pts, pts[1:])):
            faults.append("non-monotonic")
        curves.append((np.array([p[1] for p in pts]), np.log([p[0] for p in pts])))
    fault = first_fault(faults, ("infinite quality", "non-monotonic", "too few points"))
    if fault:
        return fault
    (qa, ra), (qb, rb) = curves
    p0, p1 = max(qa.min(), qb.min()), min(qa.max(), qb.max())
    if not p0 < p1:
        return "no overlap"
    samples = np.arange(p0, p1, abs(p1 - p0) / 5000.0)
    a = scipy.interpolate.PchipInterpolator(qa, ra)(samples)
    b = scipy.interpolate.PchipInterpolator(qb, rb)(samples)
    bdr = 100 * (math.exp(np.mean(b - a)) - 1)
    return "out of range" if abs(bdr) > 1000 else bdr


def vceg(points_a, points_b):
    """VCEG-M33: a cubic fit of log(rate) over quality, integrated over the overlap."""
    faults = ["infinite quality" if any(math.isinf(p[1]) for p in points) else
              "too few points" if len(set(p[1] for p in points)) < 4 else None
              for points in (points_a, points_b)]
    fault = first_fault(faults, ("infinite quality", "too few points"))
    if fault:
        return fault
    fits = []
    for points in (points_a, points_b):
        q = [p[1] for p in points]
        fits.append((np.polyfit(q, np.log([p[0] for p in points]), 3), min(q), max(q)))
    (f1, lo1, hi1), (f2, lo2, hi2) = fits
    lo, hi = max(lo1, lo2), min(hi1, hi2)
    if lo >= hi:
        return "no overlap"
    i1, i2 = np.polyint(f1), np.polyint(f2)
    diff = ((np.polyval(i2, hi) - np.polyval(i2, lo)) - (np.polyval(i1, hi) - np.polyval(i1, lo))) / (hi - lo)
    return (math.exp(diff) - 1) * 100 if diff < 700 else "out of range"


METHODS = {"av2": lambda a, b, m: av2(a, b, m.lower() in ("vmaf", "vmaf_neg")),
           "awcy": lambda a, b, m: awcy(a, b), "vceg": lambda a, b, m: vceg(a, b)}

# --- Curves ---------------------------------------------------------------------------------

METRICS = ["psnr_y", "float_ssim", "vmaf"]


def random_encodes(rng, n, content):
    """n encodes of one sequence: rates spread over a factor of 4 to 40 (the test's scaled by
    its gain), each metric rising with the rate as encoders make it, with some noise; returns
    {metric: [(rate, quality)]}, the same rates for every metric."""
    base, spread, wiggle, gain = content
    logs = sorted(rng.uniform(0, spread) for _ in range(n))
    logs[0], logs[-1] = rng.uniform(0, 0.15) * spread, rng.uniform(0.85, 1) * spread
    curves = {m: [] for m in METRICS}
    for x in logs:
        t = x / spread
        rate = base * math.exp(x) * gain * math.exp(rng.uniform(-0.03, 0.03))
        qualities = {"psnr_y": round(30 + 14 * t + 3 * math.sin(3 * t) * wiggle, 4),
                     "float_ssim": round(0.9 + 0.09 * (1 - (1 - t) ** 2) + rng.uniform(-0.0005, 0.0005), 6),
                     "vmaf": round(min(60 + 41 * (1 - (1 - t) ** 1.7), 99.95) + rng.uniform(-0.08, 0.08), 4)}
        for m in METRICS:
            curves[m].append((rate, qualities[m]))
    return curves


def random_sequences(rng, count):
    sequences = []
    for i in range(count):
        base, spread = rng.uniform(100, 20000), rng.uniform(math.log(4), math.log(40))
        wiggle, gain = rng.uniform(0, 0.4), math.exp(rng.uniform(-0.35, 0.35))
        anchor = random_encodes(rng, rng.randint(4, 6), (base, spread, wiggle, 1.0))
        test = random_encodes(rng, rng.randint(4, 6), (base, spread, wiggle, gain))
        sequences.append(("seq%04d" % i, anchor, test))
    return sequences


def error_sequences():
    """One sequence per rule, made to fail it (or, for the VMAF top and repeated qualities, to
    pass only because the rule exists)."""
    good = [(1000, 30.0), (2000, 33.0), (4000, 36.0), (8000, 39.0), (16000, 42.0)]
    better = [(900, 30.5), (1800, 33.5), (3600, 36.5), (7200, 39.5), (14000, 42.5)]
    def same(points):
        return {m: list(points) for m in METRICS}
    cases = [
        ("non_monotonic_rate", same([(1000, 30.0), (3000, 33.0), (2000, 36.0), (8000, 39.0)]), same(better)),
        ("non_monotonic_quality", same(good), same([(900, 30.5), (1800, 35.0), (3600, 34.0), (7200, 39.5)])),
        ("no_overlap", same(good), same([(20000, 43.0), (30000, 45.0), (40000, 47.0), (50000, 49.0)])),
        ("touching", same(good), same([(16000, 42.0), (30000, 45.0), (40000, 47.0), (50000, 49.0)])),
        ("three_points", same(good[:3]), same(better[:3])),
        ("one_point", same(good[:1]), same(better)),
        ("infinite", same(good[:4] + [(30000, float("inf"))]), same(better)),
        ("two_infinite", same(good[:4] + [(30000, float("inf")), (40000, float("inf"))]), same(better)),
        ("repeated_quality", same(good + [(20000, 42.0)]), same(better)),
        ("repeated_rate", same(good), same(better[:3] + [(3600, 38.0), (7200, 39.5)])),
        ("far_apart", same(good), same([(p[0] * 30, p[1]) for p in better])),
        ("vmaf_top", same([(1000, 90.0), (2000, 96.0), (4000, 99.6), (8000, 99.55), (16000, 99.9)]),
         same([(900, 91.0), (1800, 97.0), (3600, 99.7), (7200, 99.8)])),
        ("vmaf_top_low", same([(1000, 90.0), (2000, 96.0), (4000, 99.4), (8000, 99.3), (16000, 99.9)]),
         same([(900, 91.0), (1800, 97.0), (3600, 99.7), (7200, 99.8)])),
        ("flat_then_rise", same([(1000, 30.0), (2000, 30.0), (4000, 36.0), (8000, 39.0)]), same(better)),
        # Two faults, one in each curve: the same fault is named whichever curve has it.
        ("one_point_and_infinite", same(good[:1]), same(better[:4] + [(30000, float("inf"))])),
        ("infinite_and_three_points", same(good[:4] + [(30000, float("inf"))]), same(better[:3])),
        ("one_point_and_non_monotonic", same(good[:1]),
         same([(900, 30.5), (1800, 35.0), (3600, 34.0), (7200, 39.5)])),
        ("non_monotonic_and_one_point", same([(1000, 30.0), (3000, 33.0), (2000, 36.0), (8000, 39.0)]),
         same(better[:1])),
    ]
    return [(name, a, b) for name, a, b in cases]


# --- Running the tool -----------------------------------------------------------------------

def quality_text(q):
    return "inf" if q == float("inf") else repr(q)


def write_csv(path, sequences, side, alone=None):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["sequence", "rate"] + METRICS)
        for name, anchor, test in sequences:
            curves = anchor if side == 0 else test
            for i in range(len(curves[METRICS[0]])):
                w.writerow([name, repr(curves[METRICS[0]][i][0])] + [quality_text(curves[m][i][1]) for m in METRICS])
        if alone:
            w.writerow([alone, "1000", "30", "0.9", "80"])


def run(tool, args):
    p = subprocess.run(tool + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool", nargs="+")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=31)
    args = parser.parse_args()
    tool = args.tool[1:] + args.tool[:1]  # an emulator runs the program
    rng = random.Random(args.seed)
    sequences = random_sequences(rng, args.cases)
    errors = error_sequences()
    failures = []
    with tempfile.TemporaryDirectory() as d:
        anchor_csv, test_csv = os.path.join(d, "anchor.csv"), os.path.join(d, "test.csv")
        write_csv(anchor_csv, sequences + errors, 0, alone="anchor_alone")
        write_csv(test_csv, sequences + errors, 1)
        for method, reference in METHODS.items():
            status, out, err = run(tool, ["--method", method, "--format", "json", anchor_csv, test_csv])
            if status != 0:
                failures.append("%s: status %d: %s" % (method, status, err))
                continue
            if "warning - %s:" % anchor_csv not in err or '"anchor_alone" is not in' not in err:
                failures.append("%s: no warning for the sequence only in the anchor: %r" % (method, err))
            report = json.loads(out)
            got = {s["sequence"]: s for s in report["sequences"]}
            if got["anchor_alone"]["errors"] != {m: "only in anchor" for m in METRICS}:
                failures.append("%s: anchor_alone: %r" % (method, got["anchor_alone"]))
            worst, compared, named, wild = 0.0, 0, 0, 0
            totals = {m: [] for m in METRICS}
            for name, anchor, test in sequences + errors:
                for m in METRICS:
                    want = reference(anchor[m], test[m], m)
                    number = got[name]["bdrate"][m]
                    error = got[name]["errors"].get(m)
                    if isinstance(want, str):
                        named += 1
                        if number is not None or error != want:
                            failures.append("%s %s %s: want %r, got %r / %r" % (method, name, m, want, number, error))
                    else:
                        compared += 1
                        totals[m].append(want)
                        wild += abs(want) > WILD
                        if number is None or not agrees(number, want):
                            failures.append("%s %s %s: want %.6f, got %r / %r" % (method, name, m, want, number, error))
                        elif abs(want) <= WILD:
                            worst = max(worst, abs(number - want))
            for m in METRICS:
                want = sum(totals[m]) / len(totals[m]) if totals[m] else None
                have = report["average"][m]
                if (want is None) != (have is None) or (want is not None and not agrees(have, want)):
                    failures.append("%s average %s: want %r, got %r" % (method, m, want, have))
                if report["sequences_averaged"][m] != len(totals[m]):
                    failures.append("%s count %s: want %d, got %r" % (method, m, len(totals[m]), report["sequences_averaged"][m]))
            print("%s: %d BD-rates within %.2g of the reference (largest difference %.2e "
                  "percentage points; %d of them beyond ±%g %% held to a relative %g), %d failures "
                  "named" % (method, compared, TOLERANCE, worst, wild, WILD, WILD_RELATIVE, named))
            # The CSV and TSV reports carry the same results.
            _, csv_out, _ = run(tool, ["--method", method, "--format", "csv", anchor_csv, test_csv])
            for row in csv.DictReader(io.StringIO(csv_out)):
                if row["kind"] != "sequence":
                    continue
                s = got[row["sequence"]]
                number = s["bdrate"][row["metric"]]
                text = "%.4f" % number if number is not None else ""
                if row["bdrate"] != text or row["error"] != s["errors"].get(row["metric"], ""):
                    failures.append("%s CSV row %r differs from the JSON" % (method, row))
            _, tsv_out, _ = run(tool, ["--method", method, anchor_csv, test_csv])
            lines = tsv_out.split("\n")
            for line in lines[2:]:
                cells = line.split("\t")
                if cells[0] in got:
                    s = got[cells[0]]
                    want = ["%.4f" % s["bdrate"][m] if s["bdrate"][m] is not None else s["errors"][m] for m in METRICS]
                    if cells[1:] != want:
                        failures.append("%s TSV line %r differs from the JSON" % (method, line))
    for f in failures[:40]:
        print("FAIL", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
