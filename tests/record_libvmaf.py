#!/usr/bin/env python3
"""Records what libvmaf prints for the cases of libvmaf_cases.py into libvmaf_recorded.txt,
which libvmaf_values.py checks frmcmp against without libvmaf.

Record again (after adding a case, or a metric to the options below) with libvmaf built as
../shared/peers/libvmaf/README.md says:

    python3 tests/record_libvmaf.py /tmp/libvmaf-build/tools/vmaf

and commit the changed tests/libvmaf_recorded.txt with the libvmaf version it names.

usage: record_libvmaf.py VMAF"""
import os
import subprocess
import sys
import tempfile

import libvmaf_cases

# libvmaf's --aom_ctc v6.0 without its models; a metric that frmcmp gains adds its feature here.
FEATURES = ["psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5"]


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
            args = [vmaf, "-r", ref, "-d", trg, "--no_prediction", "--xml", "-o", xml,
                    "--thread", "1", "-q"] + libvmaf_cases.vmaf_args(case)
            for f in FEATURES:
                args += ["--feature", f]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
            with open(xml) as f:
                out.append("== " + case[0])
                out.extend(libvmaf_cases.measured_lines(f.read()))
    with open(os.path.join(here, "libvmaf_recorded.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
