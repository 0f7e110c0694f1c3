#!/usr/bin/env python3
"""Records what libvmaf prints for the cases of libvmaf_cases.py into libvmaf_recorded.txt,
which libvmaf_values.py checks frmcmp against without libvmaf.

libvmaf runs once per feature: where one feature fails on a frame (MS-SSIM below 176 x 176),
libvmaf writes no frame at all and leaves out the features after it, so the values of one run
with every feature would lack what the others can measure. The runs' lines are joined into
the lines one report with every feature would hold, in the order of FEATURES. At these sizes
libvmaf's automatic float_ssim scale is 1, so --aom_ctc v7.0 (scale=1) measures what v6.0
does: one recording serves both.

Record again (after adding a case, or a metric to the options below) with libvmaf built as
../shared/peers/libvmaf/README.md says:

    python3 tests/record_libvmaf.py build/libvmaf/tools/vmaf

and commit the changed tests/libvmaf_recorded.txt with the libvmaf version it names.

usage: record_libvmaf.py VMAF"""
import os
import subprocess
import sys
import tempfile

import libvmaf_cases

# libvmaf's --aom_ctc v6.0 without its models, in its order; a metric that frmcmp gains adds
# its feature here.
FEATURES = ["psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5", "ciede",
            "float_ssim=enable_db=true:clip_db=true",
            "float_ms_ssim=enable_db=true:clip_db=true", "psnr_hvs"]


def middle(line, head):
    """The attributes of an element line that begins with head and ends with "/>"."""
    assert line.startswith(head) and line.endswith("/>"), line
    return line[len(head):-2]


def joined(runs):
    """The measured lines of one report from those of one run per feature."""
    frames = {}
    pooled, aggregate = [], ""
    for lines in runs:
        for line in lines:
            if line.startswith("    <frame "):
                number = line.split('"')[1]
                frames[number] = frames.get(number, "") + \
                    middle(line, '    <frame frameNum="%s" ' % number)
            elif line.startswith("    <metric "):
                pooled.append(line)
            elif line.startswith("  <aggregate_metrics "):
                aggregate += middle(line, "  <aggregate_metrics ")
    return (["  <frames>"] +
            ['    <frame frameNum="%s" %s/>' % (n, a) for n, a in frames.items()] +
            ["  </frames>", "  <pooled_metrics>"] + pooled + ["  </pooled_metrics>"] +
            ["  <aggregate_metrics %s/>" % aggregate])


def main():
    vmaf = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    answer = subprocess.run([vmaf, "--version"], capture_output=True, text=True)
    version = (answer.stdout + answer.stderr).strip()
    out = ["# What libvmaf %s printed for the cases of libvmaf_cases.py (record_libvmaf.py)."
           % version,
           "# features: " + " ".join(FEATURES)]
    with tempfile.TemporaryDirectory() as folder:
        for case in libvmaf_cases.CASES:
            ref, trg = libvmaf_cases.write_pair(case, folder)
            xml = folder + "/out.xml"
            runs = []
            for feature in FEATURES:
                args = [vmaf, "-r", ref, "-d", trg, "--no_prediction", "--xml", "-o", xml,
                        "--thread", "1", "-q", "--feature", feature] + \
                    libvmaf_cases.vmaf_args(case)
                # A feature that cannot measure the frames fails its run, or writes no value.
                if os.path.exists(xml):
                    os.remove(xml)
                subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if os.path.exists(xml):
                    with open(xml) as f:
                        runs.append(libvmaf_cases.measured_lines(
                            f.read(), libvmaf_cases.excluded(case)))
            out.append("== " + case[0])
            out.extend(joined(runs))
    with open(os.path.join(here, "libvmaf_recorded.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
