#!/usr/bin/env python3
"""frmcmp --aom-ctc against the values libvmaf printed for the same generated frames
(libvmaf_recorded.txt, written by record_libvmaf.py): every frame's value of PSNR, CIEDE2000
(not at 4:2:2, where libvmaf reads the wrong chroma), Gaussian SSIM, MS-SSIM and PSNR-HVS,
every pooled value and APSNR, digit for digit; a metric that frmcmp cannot compute for a case
is named on standard error and left out, and the rest are as libvmaf printed them. Then the
XML report as its two kinds of readers take it: an XML parser looking up
pooled_metrics/metric[@name] and aggregate_metrics/@apsnr_y, and regular expressions matching
one element per line; several pairs as documents one after the other.

usage: libvmaf_values.py FRMCMP_TOOL [EMULATOR ...]"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import libvmaf_cases

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run(args):
    p = subprocess.run(EMULATOR + [TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout.decode("utf-8", "surrogateescape"), p.stderr.decode(), p.returncode


def recorded():
    here = os.path.dirname(os.path.abspath(__file__))
    cases, name = {}, None
    with open(os.path.join(here, "libvmaf_recorded.txt")) as f:
        for line in f.read().split("\n"):
            if line.startswith("== "):
                name = line[3:]
                cases[name] = []
            elif name and line:
                cases[name].append(line)
    return cases


def split_documents(text):
    """The documents of a report of several pairs: each from "<VMAF " to "</VMAF>"."""
    return re.findall(r"^<VMAF .*?^</VMAF>\n", text, re.S | re.M)


def check_readers(what, xml):
    # Readers with an XML parser.
    root = ET.fromstring(xml)
    metric = root.find("pooled_metrics/metric[@name='psnr_y']")
    check(metric is not None and float(metric.get("mean")) > 0, what + ": pooled psnr_y")
    check(root.find("aggregate_metrics").get("apsnr_y") is not None, what + ": aggregate apsnr_y")
    frames = root.findall("frames/frame")
    check([f.get("frameNum") for f in frames] == [str(i) for i in range(len(frames))],
          what + ": frames numbered from 0")
    # Readers with regular expressions, one element per line.
    per_frame = [m.group(2) for m in
                 re.finditer(r'<frame\s+(.*)\s+psnr_y="(\d+\.?\d*)"', xml)]
    check(per_frame == [f.get("psnr_y") for f in frames], what + ": frame lines by expression")
    aggregate = re.search(r'aggregate_metrics\s+apsnr_y="(\d+\.?\d*)"\s+apsnr_cb="(\d+\.?\d*)"'
                          r'\s+apsnr_cr="(\d+\.?\d*)"', xml)
    check(aggregate is not None and aggregate.group(1) == root.find("aggregate_metrics")
          .get("apsnr_y"), what + ": aggregate line by expression")


def main():
    values = recorded()
    check(len(values) == len(libvmaf_cases.CASES), "every case has recorded values")
    with tempfile.TemporaryDirectory() as folder:
        for case in libvmaf_cases.CASES:
            name = case[0]
            ref, trg = libvmaf_cases.write_pair(case, folder)
            absent = libvmaf_cases.absent(case)
            refusals = "".join("error - %s cannot be computed: %s (%s, %s)\n" % (m, why, ref, trg)
                               for m, why in absent)
            expected = libvmaf_cases.leave_out(values.get(name, []), [m for m, _ in absent])
            for version in ("v6.0", "v7.0"):
                out, err, status = run(["--aom-ctc", version, "--format", "xml"] +
                                       libvmaf_cases.frmcmp_args(case) + [ref, trg])
                check(status == 0 and err == refusals,
                      "%s %s: status %d %r" % (name, version, status, err))
                if status:
                    continue
                got = libvmaf_cases.measured_lines(out, libvmaf_cases.excluded(case))
                check(got == expected, "%s %s: as libvmaf printed\n%s\n%s" %
                      (name, version, "\n".join(got), "\n".join(expected)))
                check(not any(m in out for m, _ in absent),
                      "%s %s: no value of a metric that cannot be computed" % (name, version))
                check_readers(name, out)

        # Several pairs: one document each, the second named by its inputs; a failed pair is
        # a document with its error only.
        case = libvmaf_cases.CASES[0]
        ref, trg = libvmaf_cases.write_pair(case, folder)
        out, err, status = run(["--aom-ctc", "v6.0", "--format", "xml", ref, trg, ref,
                                folder + "/missing & <odd>.y4m", trg, ref])
        docs = split_documents(out)
        check(status == 0 and len(docs) == 3 and "".join(docs) == out,
              "three pairs: three documents %d %r" % (status, out[:200]))
        if len(docs) == 3:
            roots = [ET.fromstring(d) for d in docs]
            check(roots[1].get("trg") == folder + "/missing & <odd>.y4m" and
                  roots[1].find("error").get("message") ==
                  "error - failed on _open(%s/missing & <odd>.y4m) [trg]" % folder and
                  roots[1].find("frames") is None, "a failed pair's document")
            check(roots[2].get("ref") == trg and roots[2].get("trg") == ref and
                  roots[2].find("pooled_metrics/metric[@name='psnr_cr']").get("min") ==
                  roots[0].find("pooled_metrics/metric[@name='psnr_cr']").get("min"),
                  "the pair swapped measures the same")
            refused = "error - float_ms_ssim cannot be computed: frames smaller than 176x176 " \
                "(%s, %s)\n"
            check(err == refused % (ref, trg) +
                  "error - failed on _open(%s/missing & <odd>.y4m) [trg]\n" % folder +
                  refused % (trg, ref), "the failures on standard error: %r" % err)

        # Without --aom-ctc: frmcmp's own PSNR (peak 2^N - 1, 99.99 for no error), no APSNR.
        ident = libvmaf_cases.CASES[5]
        ref, trg = libvmaf_cases.write_pair(ident, folder)
        out, err, status = run(["--format", "xml", ref, trg])
        check(status == 0 and 'psnr_y="99.990000"' in out and
              "  <aggregate_metrics />\n" in out and "mse_y" not in out,
              "plain PSNR in XML: %r" % out)

        # A pair without frames: nothing to pool, no APSNR. At 4 x 2 only PSNR and CIEDE2000
        # can be computed.
        empty = folder + "/empty.yuv"
        open(empty, "wb").close()
        out, err, status = run(["--aom-ctc", "v6.0", "--format", "xml", "-w", "4", "-h", "2",
                                empty, empty])
        check(status == 0 and out.endswith(
            "  <frames>\n  </frames>\n  <pooled_metrics>\n"
            '    <metric name="psnr_y" />\n    <metric name="psnr_cb" />\n'
            '    <metric name="psnr_cr" />\n    <metric name="ciede2000" />\n'
            "  </pooled_metrics>\n  <aggregate_metrics />\n</VMAF>\n"), "no frames: %r" % out)
        check(err == "".join("error - %s cannot be computed: %s (%s, %s)\n" % (m, why, empty, empty)
                             for m, why in (("float_ssim", "frames smaller than 11x11"),
                                            ("float_ms_ssim", "frames smaller than 176x176"),
                                            ("psnr_hvs", "a plane smaller than 8x8"))),
              "no frames: %r" % err)

        # CSV and JSON carry the same pooled values and APSNR as XML.
        case = libvmaf_cases.CASES[1]
        ref, trg = libvmaf_cases.write_pair(case, folder)
        texts = {f: run(["--aom-ctc", "v7.0", "--format", f, ref, trg])[0]
                 for f in ("xml", "csv", "json")}
        root = ET.fromstring(texts["xml"])
        summary = list(csv.DictReader(io.StringIO(texts["csv"])))[-1]
        pair = json.loads(texts["json"])["pairs"][0]["summary"]
        for plane in ("y", "cb", "cr"):
            metric = root.find("pooled_metrics/metric[@name='psnr_%s']" % plane)
            for pool in ("min", "max", "mean", "harmonic_mean"):
                check(summary["psnr_%s_%s" % (plane, pool)] == metric.get(pool) and
                      "%.6f" % pair["pooled"]["psnr_" + plane][pool] == metric.get(pool),
                      "pooled psnr_%s %s in CSV and JSON" % (plane, pool))
            apsnr = root.find("aggregate_metrics").get("apsnr_" + plane)
            check(summary["apsnr_" + plane] == apsnr and
                  "%.6f" % pair["aggregate"]["apsnr_" + plane] == apsnr,
                  "apsnr_%s in CSV and JSON" % plane)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    TOOL = sys.argv[1]
    EMULATOR = sys.argv[2:]
    sys.exit(main())
