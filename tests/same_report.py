#!/usr/bin/env python3
"""Runs a cross-built frmcmp (under its emulator) and a native one on the same generated
file pairs and checks that standard output, standard error and the exit status agree byte
for byte. Only the text of a NaN, which is the C library's, may differ.

The pairs hold what breaks a careless port: bytes 0x1A (end of file in Windows text mode),
CR and LF (newline translation), a partial last frame, UTF-8 file names (one outside the
Basic Multilingual Plane), a missing file named in UTF-8, Y4M files (with FRAME parameters,
10 bits, a wrong FRAME line) and a container, which every build reads by its first bytes; the
AOM test conditions' metrics (float arithmetic that must give the same bits everywhere) on
8-, 10- and 12-bit pairs, one too small for MS-SSIM; and with --large a sparse file past 4 GiB whose frames beyond that offset differ from the
reference.

usage: same_report.py [--large] NATIVE_TOOL CROSS_TOOL [EMULATOR ...]
Exits with 77 (skipped) when NATIVE_TOOL does not exist."""
import os
import random
import re
import subprocess
import sys
import tempfile

NAN = re.compile(rb"-?nan(\([a-z]*\))?", re.IGNORECASE)


def gradient_frames(w, h, n, seed):
    rng = random.Random(seed)
    frames = bytearray()
    for k in range(n):
        frames += bytes((x + y + 3 * k) & 0xFF for y in range(h) for x in range(w))
        frames += bytes(rng.randrange(256) for _ in range(w * h // 2))
    return frames


def distorted(frames, seed, strength):
    rng = random.Random(seed)
    return bytes(min(255, max(0, b + rng.randint(-strength, strength))) for b in frames)


def text_traps(n, seed):
    """Random bytes, dense in the ones a text-mode stream would change or stop at."""
    rng = random.Random(seed)
    return bytes(rng.choice((0x1A, 0x0D, 0x0A, 0x00, 0xFF, rng.randrange(256)))
                 for _ in range(n))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sparse_past_4gib(path, frame, frames_after, data_seed):
    """A file of zeros up to 4 GiB, then frames_after frames; when data_seed is given, random
    bytes fill the file from a little before 4 GiB to its end."""
    size = ((1 << 32) // frame + 1 + frames_after) * frame
    with open(path, "wb") as f:
        f.truncate(size)
        if data_seed is not None:
            start = (1 << 32) - 1000
            f.seek(start)
            f.write(random.Random(data_seed).randbytes(size - start))


def main():
    args = sys.argv[1:]
    large = "--large" in args
    args = [a for a in args if a != "--large"]
    if len(args) < 2:
        sys.exit(__doc__)
    native, cross = os.path.abspath(args[0]), [os.path.abspath(args[1])]
    if not os.path.isfile(native):
        # A fresh checkout has no native build yet: nothing to compare with, which is not a
        # failure of the cross build. CTest reports the test as skipped (status 77).
        print(f"skipped: no native tool at {native} to compare with; "
              "run `cmake --workflow --preset test` first")
        return 77
    cross = args[2:] + cross

    with tempfile.TemporaryDirectory(prefix="frmcmp-same-") as tmp:
        ref = gradient_frames(176, 144, 6, 1)
        write(os.path.join(tmp, "ref.yuv"), ref)
        write(os.path.join(tmp, "dist.yuv"), distorted(ref, 2, 6)[:-100])
        write(os.path.join(tmp, "traps_a.yuv"), text_traps(len(ref) + 5, 3))
        write(os.path.join(tmp, "traps_b.yuv"), text_traps(len(ref), 4))
        write(os.path.join(tmp, "漢字.yuv"), distorted(ref, 5, 2))
        write(os.path.join(tmp, "café ñ.yuv"), distorted(ref, 6, 40))
        write(os.path.join(tmp, "emoji 😀.yuv"), ref[: len(ref) // 2])
        write(os.path.join(tmp, "empty.yuv"), b"")
        n = 176 * 144 * 3 // 2
        header = b"YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n"
        lines = [b"FRAME\n", b"FRAME Ib X\x80\xff=1\n"]
        write(os.path.join(tmp, "ref.y4m"), header + b"".join(
            lines[k % 2] + ref[k * n:(k + 1) * n] for k in range(len(ref) // n)))
        traps = text_traps(len(ref), 8)
        write(os.path.join(tmp, "traps.y4m"), header + b"".join(
            b"FRAME\n" + traps[k * n:(k + 1) * n] for k in range(len(ref) // n)) + b"FRAME\n1")
        write(os.path.join(tmp, "bad.y4m"), header + b"FRAME\n" + traps[:n] + b"FRAME\r\n")
        deep = text_traps(2 * 3 * 45 * 27, 9)
        write(os.path.join(tmp, "deep.y4m"), b"YUV4MPEG2 W45 H27 C444p10\n" + b"FRAME\n" + deep)
        write(os.path.join(tmp, "deep_b.y4m"), b"YUV4MPEG2 W45 H27 C444p10\n" + b"FRAME\n" +
              distorted(deep, 10, 3))
        write(os.path.join(tmp, "coded.ivf"),
              bytes.fromhex("444b494600002000565039304000300019000000010000000300000000000000")
              + traps[:5000])
        # 176 x 176, the smallest frames MS-SSIM measures; 12-bit 4:2:2 for the colour metrics.
        square = gradient_frames(176, 176, 2, 11)
        write(os.path.join(tmp, "sq.y4m"), b"YUV4MPEG2 W176 H176 C420jpeg\n" + b"".join(
            b"FRAME\n" + bytes(square[k * 176 * 264:(k + 1) * 176 * 264]) for k in range(2)))
        square_b = distorted(square, 12, 9)
        write(os.path.join(tmp, "sq_b.y4m"), b"YUV4MPEG2 W176 H176 C420jpeg\n" + b"".join(
            b"FRAME\n" + square_b[k * 176 * 264:(k + 1) * 176 * 264] for k in range(2)))
        wide = bytes(b & 0x0F for b in text_traps(2 * 2 * 36 * 20, 13))
        write(os.path.join(tmp, "w422.y4m"), b"YUV4MPEG2 W36 H20 C422p12\n" + b"FRAME\n" + wide)
        write(os.path.join(tmp, "w422_b.y4m"), b"YUV4MPEG2 W36 H20 C422p12\n" + b"FRAME\n" +
              bytes(b ^ (i % 5 == 0) for i, b in enumerate(wide)))
        runs = [
            ["--aom-ctc", "v6.0", "--format", "xml", "sq.y4m", "sq_b.y4m", "deep.y4m", "deep_b.y4m"],
            ["--aom-ctc", "v7.0", "--format", "json", "sq.y4m", "sq_b.y4m", "w422.y4m",
             "w422_b.y4m"],
            ["-w", "176", "-h", "144", "ref.yuv", "dist.yuv", "traps_a.yuv", "traps_b.yuv"],
            ["-w176", "-h144", "ref.yuv", "漢字.yuv", "café ñ.yuv", "ref.yuv",
             "emoji 😀.yuv", "ref.yuv", "ref.yuv", "ref.yuv"],
            ["-w", "176", "-h", "144", "ref.yuv", "dist.yuv", "manquant é.yuv", "ref.yuv",
             "ref.yuv", "不在.yuv", "empty.yuv", "ref.yuv"],
            ["-w", "2", "-h", "2", "traps_a.yuv", "traps_b.yuv"],
            ["-w", "351", "-h", "289", "ref.yuv", "dist.yuv"],
            ["ref.y4m", "traps.y4m", "ref.y4m", "bad.y4m", "dist.yuv",
             "ref.y4m", "deep.y4m", "deep_b.y4m", "coded.ivf", "ref.y4m", "deep.y4m", "ref.y4m"],
            ["--format", "csv", "ref.y4m", "traps.y4m", "dist.yuv", "ref.y4m", "ref.yuv",
             "dist.yuv", "dist.yuv", "ref.yuv", "deep.y4m", "deep_b.y4m"],
            ["-x", "ref.yuv", "dist.yuv"],
            ["ref.yuv"],
        ]
        if large:
            frame = 1920 * 1080 * 3 // 2
            sparse_past_4gib(os.path.join(tmp, "big_ref.yuv"), frame, 2, None)
            sparse_past_4gib(os.path.join(tmp, "big_trg.yuv"), frame, 2, 7)
            runs.append(["-w", "1920", "-h", "1080", "big_ref.yuv", "big_trg.yuv"])

        env = dict(os.environ, LC_ALL="C.UTF-8")  # wine maps names with the Unix locale
        failed = 0
        for run in runs:
            got = [subprocess.run(tool + run, cwd=tmp, env=env, capture_output=True)
                   for tool in ([native], cross)]
            same = (NAN.sub(b"NaN", got[0].stdout) == NAN.sub(b"NaN", got[1].stdout)
                    and got[0].stderr == got[1].stderr
                    and got[0].returncode == got[1].returncode)
            lines = got[0].stdout.count(b"\n")
            print(f"{'same' if same else 'DIFFERENT'}: {' '.join(run)} "
                  f"({lines} lines, status {got[0].returncode})")
            if not same:
                failed += 1
                for name, r in zip(("native", "cross"), got):
                    print(f"  {name}: status {r.returncode}\n  stdout {r.stdout[:600]!r}\n"
                          f"  stderr {r.stderr[:300]!r}")
        print(f"{len(runs) - failed} passed, {failed} failed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
