#!/usr/bin/env python3
"""Instructions per input byte of each kernel's steady-state loop, read from the disassembly:
the innermost backward branch around vector code in each sqdiff_* and sqdiff16_* function. Meant for
targets whose speed cannot be measured here (AArch64 under qemu); counts, not times.

usage: bench/loop_ipb.py OBJDUMP FILE [BYTES_PER_ITERATION]
  OBJDUMP              e.g. aarch64-linux-gnu-objdump
  FILE                 an object file or executable holding the kernels
  BYTES_PER_ITERATION  input bytes (both inputs) that one iteration consumes, default 128

example:
  aarch64-linux-gnu-g++ -O2 -std=c++20 -Isrc -c src/sqdiff_arm.cpp -o /tmp/k.o
  python3 bench/loop_ipb.py aarch64-linux-gnu-objdump /tmp/k.o"""
import re
import subprocess
import sys

# |a - b| per byte: the first step of every main loop, never of the compiled reference tail.
VECTOR = re.compile(r"\b(uabd|v?psubus[bw])\b")
BRANCH = re.compile(r"^(b\.\w+|b|cbnz|cbz|j\w+)\s+([0-9a-f]+)")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump, path = sys.argv[1], sys.argv[2]
    per_iteration = int(sys.argv[3]) if len(sys.argv) > 3 else 128
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", path], check=True,
                          capture_output=True, text=True).stdout
    for block in re.split(r"\n(?=[0-9a-f]+ <)", text):
        head = re.match(r"([0-9a-f]+) <(.*)>:", block)
        if not head or not re.match(r"sqdiff(16)?_", head.group(2)):
            continue
        code = []
        for line in block.split("\n")[1:]:
            m = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
            if m:
                code.append((int(m.group(1), 16), m.group(2).strip()))
        best = None
        for addr, ins in code:
            branch = BRANCH.match(ins)
            if not branch or int(branch.group(2), 16) >= addr:
                continue
            body = [i for a, i in code if int(branch.group(2), 16) <= a <= addr]
            if any(VECTOR.search(i) for i in body) and (best is None or len(body) < len(best)):
                best = body
        if best:
            print(f"{head.group(2)}: {len(best)} instructions per {per_iteration} input bytes "
                  f"= {len(best) / per_iteration:.3f} per byte")


if __name__ == "__main__":
    main()
