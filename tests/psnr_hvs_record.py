#!/usr/bin/env python3
"""Records the PSNR-HVS values that libvmaf prints for the small generated frame pairs of
psnr_hvs_test.cpp, and prints them as the test's table of expected values.

The frames are not stored: this script and the test draw them with the same generator
(xorshift32; see draw() here and draw_case() in the test). To record again, with libvmaf's
command-line tool built:

    tests/psnr_hvs_record.py /path/to/vmaf > /tmp/table.txt

then paste the printed rows over the table RECORDED in tests/psnr_hvs_test.cpp (and keep
CASES there the same as here). Each case is two frames of raw planar YCbCr, measured with
    vmaf -r ref.yuv -d trg.yuv -w W -h H -p 420|422|444 -b DEPTH --no_prediction
         --feature psnr_hvs --xml -o out.xml --thread 1
or, for odd sizes, which libvmaf's raw reader fails on, the same frames in Y4M files (4:4:4
only: its Y4M reader fails on odd 4:2:x and resamples 8-bit 4:2:2). The values are copied
as libvmaf printed them ("%.6f")."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# (width, height, chroma, depth, mode, amplitude, seed), as CASES in the test.
# mode 0: noise against noise plus up to ±amplitude; 1: a texture plus up to ±amplitude;
# 2: a checkerboard of 0 and the largest value against itself with half its samples inverted.
CASES = [
    (8, 8, 444, 8, 0, 3, 1),        # one block per plane
    (16, 16, 420, 8, 1, 2, 2),      # chroma 8x8: one block
    (22, 22, 420, 8, 0, 40, 3),     # luma: 3 blocks across and down
    (29, 17, 444, 8, 1, 5, 4),      # odd sizes (libvmaf's Y4M reader fails on odd 4:2:x)
    (38, 24, 422, 8, 0, 9, 5),      # 4:2:2
    (64, 48, 444, 8, 1, 1, 6),      # many blocks, small errors (masked)
    (64, 48, 420, 8, 2, 0, 7),      # extremes at 8 bits
    (40, 34, 420, 10, 0, 20, 8),    # 10 bits
    (48, 40, 422, 10, 1, 6, 9),
    (36, 36, 444, 10, 2, 0, 10),    # extremes at 10 bits
    (44, 30, 420, 12, 0, 300, 11),  # 12 bits
    (23, 31, 444, 12, 0, 7, 15),    # 12 bits, odd sizes
    (32, 32, 444, 12, 1, 16, 12),
    (50, 50, 420, 12, 2, 0, 13),    # extremes at 12 bits
    (24, 24, 420, 8, 1, 0, 14),     # identical frames: infinite
]
FRAMES = 2


def next_random(state):
    state ^= (state << 13) & 0xFFFFFFFF
    state ^= state >> 17
    state ^= (state << 5) & 0xFFFFFFFF
    return state


def plane_sizes(w, h, chroma):
    cw = w if chroma == 444 else (w + 1) // 2
    ch = (h + 1) // 2 if chroma == 420 else h
    return [(w, h), (cw, ch), (cw, ch)]


def draw(case):
    """Both inputs of a case, FRAMES frames each, as bytes."""
    w, h, chroma, depth, mode, amp, seed = case
    top = (1 << depth) - 1
    a = amp << (depth - 8)
    rng = seed
    y4m = w % 2 or h % 2
    colour = 'C%d%s' % (chroma, '' if depth == 8 else 'p%d' % depth)
    header = b'YUV4MPEG2 W%d H%d F25:1 Ip A1:1 %s\n' % (w, h, colour.encode())
    ref, trg = (bytearray(header), bytearray(header)) if y4m else (bytearray(), bytearray())
    for frame in range(FRAMES):
        if y4m:
            ref += b'FRAME\n'
            trg += b'FRAME\n'
        for p, (pw, ph) in enumerate(plane_sizes(w, h, chroma)):
            for y in range(ph):
                for x in range(pw):
                    if mode == 0:
                        rng = next_random(rng)
                        r = rng % (top + 1)
                    elif mode == 1:
                        r = ((x * 37 + y * 23 + (x * y) % 17 * 9 + p * 64 + frame * 5) % 256
                             * (top + 1) // 256)
                    else:
                        r = top if (x // 3 + y // 2) % 2 else 0
                    if mode == 2:
                        rng = next_random(rng)
                        t = top - r if rng % 2 else r
                    else:
                        rng = next_random(rng)
                        t = min(max(r + rng % (2 * a + 1) - a, 0), top)
                    size = 1 if depth == 8 else 2
                    ref += r.to_bytes(size, 'little')
                    trg += t.to_bytes(size, 'little')
    return bytes(ref), bytes(trg)


def record(vmaf, case, folder):
    w, h, chroma, depth = case[:4]
    ref, trg = draw(case)
    kind = 'y4m' if w % 2 or h % 2 else 'yuv'
    paths = [os.path.join(folder, n) for n in ('ref.' + kind, 'trg.' + kind, 'out.xml')]
    for path, data in zip(paths, (ref, trg)):
        with open(path, 'wb') as f:
            f.write(data)
    size = [] if kind == 'y4m' else ['-w', str(w), '-h', str(h), '-p', str(chroma),
                                     '-b', str(depth)]
    subprocess.run([vmaf, '-r', paths[0], '-d', paths[1]] + size +
                   ['--no_prediction', '--feature', 'psnr_hvs', '--xml', '-o', paths[2],
                    '--thread', '1', '-q'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = ('psnr_hvs_y', 'psnr_hvs_cb', 'psnr_hvs_cr', 'psnr_hvs')
    frames = ET.parse(paths[2]).getroot().find('frames')
    return [[f.get(n) for n in names] for f in frames]


def main():
    vmaf = sys.argv[1] if len(sys.argv) > 1 else 'vmaf'
    with tempfile.TemporaryDirectory() as folder:
        for case in CASES:
            for frame, values in enumerate(record(vmaf, case, folder)):
                print('    {%d, %d, {"%s"}},' % (CASES.index(case), frame, '", "'.join(values)))


if __name__ == '__main__':
    main()
