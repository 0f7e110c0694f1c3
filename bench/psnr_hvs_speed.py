#!/usr/bin/env python3
"""Times the psnr_hvs record against libvmaf's psnr_hvs feature on the same 1080p 4:2:0 pairs,
8-bit and 10-bit, one thread each, interleaved round by round; prints the median CPU time per
frame of each and the median of the per-round ratios.

The pairs are generated with ffmpeg: testsrc2 as the reference, and its libx264 (8-bit) or
libx265 (10-bit) encode decoded again as the target; they are written to a temporary folder
and so read from the page cache.
- libvmaf: `vmaf -r REF -d TRG -w 1920 -h 1080 -p 420 -b DEPTH --no_prediction --feature
  psnr_hvs --thread 1 --xml -o OUT -q`, its user and system time (reading the files and
  writing the report included, a few per cent);
- frmcmp: bench/psnr_hvs_bench (the record's open/measure on frames already in memory, the
  thread's CPU time), the fastest variant this CPU runs.

usage: bench/psnr_hvs_speed.py VMAF [BUILD_DIR] [--rounds N] [--frames N]
BUILD_DIR is a build of the 'bench' preset (default build/bench)."""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile


def make_pair(folder, depth, frames):
    ref = os.path.join(folder, 'ref%d.yuv' % depth)
    trg = os.path.join(folder, 'trg%d.yuv' % depth)
    enc = os.path.join(folder, 'enc%d.mkv' % depth)
    pix = 'yuv420p' if depth == 8 else 'yuv420p10le'
    codec = ['-c:v', 'libx264', '-crf', '32'] if depth == 8 else \
        ['-c:v', 'libx265', '-crf', '30', '-x265-params', 'log-level=error']
    ff = ['ffmpeg', '-loglevel', 'error', '-y']
    subprocess.run(ff + ['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=25',
                         '-frames:v', str(frames), '-pix_fmt', pix, '-f', 'rawvideo', ref],
                   check=True)
    subprocess.run(ff + ['-f', 'rawvideo', '-pix_fmt', pix, '-s', '1920x1080', '-i', ref] +
                   codec + ['-pix_fmt', pix, enc], check=True)
    subprocess.run(ff + ['-i', enc, '-f', 'rawvideo', '-pix_fmt', pix, trg], check=True)
    return ref, trg


def vmaf_ms(vmaf, ref, trg, depth, frames, out):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([vmaf, '-r', ref, '-d', trg, '-w', '1920', '-h', '1080', '-p', '420',
                    '-b', str(depth), '--no_prediction', '--feature', 'psnr_hvs',
                    '--thread', '1', '--xml', '-o', out, '-q'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu * 1000 / frames


def bench_ms(bench, ref, trg, depth):
    out = subprocess.run([bench, '1920', '1080', str(depth), ref, trg, '3'],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    rows = [line.split() for line in out[1:]]
    fastest = min(rows, key=lambda r: float(r[1]))
    return fastest[0], float(fastest[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('vmaf')
    parser.add_argument('build', nargs='?', default='build/bench')
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--frames', type=int, default=10)
    args = parser.parse_args()
    bench = os.path.join(args.build, 'bench', 'psnr_hvs_bench')
    with tempfile.TemporaryDirectory() as folder:
        for depth in (8, 10):
            ref, trg = make_pair(folder, depth, args.frames)
            theirs, ours, ratios = [], [], []
            name = ''
            for _ in range(args.rounds):
                v = vmaf_ms(args.vmaf, ref, trg, depth, args.frames,
                            os.path.join(folder, 'out.xml'))
                name, f = bench_ms(bench, ref, trg, depth)
                theirs.append(v)
                ours.append(f)
                ratios.append(v / f)
            print('1080p %2d-bit 4:2:0: libvmaf %7.2f ms/frame, frmcmp (%s) %6.2f ms/frame, '
                  'ratio %.1f (median of %d rounds)' %
                  (depth, statistics.median(theirs), name, statistics.median(ours),
                   statistics.median(ratios), args.rounds))


if __name__ == '__main__':
    main()
