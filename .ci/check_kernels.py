#!/usr/bin/env python3
"""Checks that a binary carries the vector loops of every squared-difference kernel of its
architecture, read from LLVM's disassembly (Mach-O, PE or ELF), for builds that cannot run
here. A kernel counts as present when some loop (a backward branch and the code it jumps
over) holds all of its characteristic instructions; where the binary has symbols, that loop
must also lie in the kernel's own function.

usage: check_kernels.py OBJDUMP BINARY
  OBJDUMP  llvm-objdump (14 or later)
Exit status 0 when every kernel is found, 1 otherwise; prints where each one is."""
import bisect
import re
import subprocess
import sys

# Per architecture (as llvm-objdump names the file format): each kernel's function and the
# instructions its main loop cannot do without, each given as (mnemonic, text that the
# instruction holds or ""). The text is looked for in the mnemonic and operands together, as
# Apple's syntax puts the arrangement on the mnemonic (uabd.8h) and the others on the operands
# (v0.8h). Element sizes tell the 8-bit loops from the 16-bit ones, which matters where the
# binary has no symbols: byte or 16-bit differences (uabd .16b or .8h, psubusb or psubusw) and,
# on AArch64, squares added into 32-bit or 64-bit lanes (uadalp .4s or .2d).
KERNELS = {
    "arm64": {
        "sqdiff_neon": [("uabd", ".16b"), ("umull", ""), ("uadalp", ".4s")],
        "sqdiff_dotprod": [("uabd", ".16b"), ("udot", "")],
        "sqdiff16_neon": [("uabd", ".8h"), ("umull", ""), ("uadalp", ".2d")],
    },
    "x86-64": {
        "sqdiff_sse2": [("psubusb", "%xmm"), ("pmaddwd", "%xmm")],
        "sqdiff_avx2": [("vpsubusb", "%ymm"), ("vpmaddwd", "%ymm")],
        "sqdiff_avx512": [("vpsubusb", "%zmm"), ("vpmaddwd", "%zmm")],
        "sqdiff16_sse2": [("psubusw", "%xmm"), ("pmaddwd", "%xmm")],
        "sqdiff16_avx2": [("vpsubusw", "%ymm"), ("vpmaddwd", "%ymm")],
        "sqdiff16_avx512": [("vpsubusw", "%zmm"), ("vpmaddwd", "%zmm")],
    },
}
ARCH_OF_FORMAT = [("arm64", "arm64"), ("aarch64", "arm64"), ("x86-64", "x86-64")]

SYMBOL = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
BRANCH = re.compile(r"^(b|b\.\w+|cbn?z|tbn?z|j\w+)$")
TARGET = re.compile(r"0x([0-9a-f]+)")


def functions(text):
    """(name, [(address, mnemonic, operands)]) for each symbol of the disassembly."""
    name, code, found = None, [], []
    for line in text.splitlines():
        head = SYMBOL.match(line)
        if head:
            if code:
                found.append((name, code))
            name, code = head.group(1), []
            continue
        ins = INSTRUCTION.match(line)
        if ins and name is not None:
            code.append((int(ins.group(1), 16), ins.group(2), ins.group(3)))
    if code:
        found.append((name, code))
    return found


def base_mnemonic(mnemonic):
    # Apple's arm64 syntax puts the arrangement on the mnemonic (uabd.16b); umull2 is umull
    # of the high halves.
    if mnemonic.startswith("b."):
        return mnemonic
    return mnemonic.split(".")[0].rstrip("2")


# No kernel's loop is longer; longer backward jumps (a whole function's outer loop, or in an
# image without symbols the span between far apart addresses) are not looked into.
LONGEST_LOOP = 512


def loops(code):
    """(start, body) of every backward branch: the instructions from its target to it. The
    code is in address order, so each body is a slice found by bisection: an image without
    symbols is one piece of code of a million instructions."""
    addresses = [a for a, _, _ in code]
    found = []
    for i, (address, mnemonic, operands) in enumerate(code):
        if not BRANCH.match(mnemonic):
            continue
        target = TARGET.search(operands)
        if target and int(target.group(1), 16) <= address:
            start = int(target.group(1), 16)
            first = bisect.bisect_left(addresses, start)
            if i + 1 - first <= LONGEST_LOOP:
                found.append((start, [(m, o) for _, m, o in code[first:i + 1]]))
    return found


def holds(body, needs):
    return all(any(base_mnemonic(m) == need and wanted in f"{m} {o}" for m, o in body)
               for need, wanted in needs)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objdump, path = sys.argv[1:]
    # The dot product is an optional AArch64 extension that the disassembler decodes only when
    # asked; other targets ignore the request (with a warning on standard error, dropped here).
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--demangle", "--mattr=+dotprod",
                           path], check=True, capture_output=True, text=True).stdout
    arch = architecture(text)
    found = functions(text)
    named = any(re.match(r"sqdiff(16)?_", name) for name, _ in found)  # not in a PE image
    missing = []
    loops_of = {}  # each function's loops, found once for all the kernels
    for kernel, needs in KERNELS[arch].items():
        where = None
        for index, (name, code) in enumerate(found):
            if named and not name.startswith(f"{kernel}("):
                continue
            if index not in loops_of:
                loops_of[index] = loops(code)
            for start, body in loops_of[index]:
                if holds(body, needs) and (where is None or len(body) < where[1]):
                    # Without the kernels' symbols (a PE image) the nearest symbol means
                    # nothing: the address does.
                    where = (f"in {name}" if named else f"at 0x{start:x}", len(body))
        if where:
            print(f"{path}: {kernel}: a loop of {where[1]} instructions {where[0]}")
        else:
            print(f"{path}: {kernel}: no loop with {', '.join(n for n, _ in needs)}"
                  + (f" in {kernel}" if named else ""))
            missing.append(kernel)
    sys.exit(1 if missing else 0)


def architecture(text):
    """The kernels' architecture from llvm-objdump's name of the file format, e.g.
    'mach-o arm64', 'coff-arm64', 'mach-o 64-bit x86-64', 'elf64-littleaarch64'."""
    m = re.search(r"file format (.*)", text)
    file_format = m.group(1).lower() if m else ""
    for word, arch in ARCH_OF_FORMAT:
        if word in file_format:
            return arch
    sys.exit(f"unknown architecture of file format '{file_format}'")


if __name__ == "__main__":
    main()
