#!/usr/bin/env python3
"""Compressed files and streams made by real writers are refused, on either side of a pair, from
a file and through a pipe: ffmpeg's containers, streams and images (each encoder it lacks is
skipped with its case), fragments cut from its outputs (a DASH segment, a fragmented MP4 from its
first 'moof'), and the compressors' own files (gzip, xz and zstd where installed, of a Y4M
file). The message names the kind, nothing is written for the pair, and the status stays 0.

usage: compressed_check.py FRMCMP_TOOL [EMULATOR ...]
Exits with 77 (skipped) when ffmpeg is missing."""
import glob
import gzip
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
SOURCE = ["-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "8"]

# name, ffmpeg output options, file name, encoder needed (or None), the message's kind
FFMPEG_CASES = [
    ("MPEG-TS (H.264)", ["-c:v", "libx264", "-f", "mpegts"], "x.ts", "libx264",
     "an MPEG transport stream: decode it first"),
    ("MPEG-TS (MPEG-2)", ["-c:v", "mpeg2video", "-f", "mpegts"], "x2.ts", "mpeg2video",
     "an MPEG transport stream: decode it first"),
    ("M2TS (HEVC)", ["-c:v", "libx265", "-x265-params", "log-level=error", "-f", "mpegts",
                     "-mpegts_m2ts_mode", "1"], "x.m2ts", "libx265",
     "an MPEG transport stream: decode it first"),
    ("MPEG-PS", ["-c:v", "mpeg1video", "-f", "mpeg"], "x.mpg", "mpeg1video",
     "an MPEG program stream: decode it first"),
    ("VOB", ["-c:v", "mpeg2video", "-f", "vob"], "x.vob", "mpeg2video",
     "an MPEG program stream: decode it first"),
    ("MPEG-2 video", ["-c:v", "mpeg2video", "-f", "mpeg2video"], "x.m2v", "mpeg2video",
     "an MPEG-1 or MPEG-2 video stream: decode it first"),
    ("MPEG-1 video", ["-c:v", "mpeg1video", "-f", "mpeg1video"], "x.m1v", "mpeg1video",
     "an MPEG-1 or MPEG-2 video stream: decode it first"),
    ("H.264", ["-c:v", "libx264", "-f", "h264"], "x.h264", "libx264",
     "an H.264 stream: decode it first"),
    ("H.264, 10 bits, delimiters", ["-c:v", "libx264", "-pix_fmt", "yuv420p10le",
                                    "-x264-params", "aud=1", "-f", "h264"], "x10.h264",
     "libx264", "an H.264 stream: decode it first"),
    ("HEVC", ["-c:v", "libx265", "-x265-params", "log-level=error", "-f", "hevc"], "x.hevc",
     "libx265", "an HEVC stream: decode it first"),
    ("HEVC, delimiters", ["-c:v", "libx265", "-x265-params", "log-level=error:aud=1", "-f",
                          "hevc"], "aud.hevc", "libx265", "an HEVC stream: decode it first"),
    ("AV1 (libaom)", ["-c:v", "libaom-av1", "-cpu-used", "8", "-f", "obu"], "x.obu",
     "libaom-av1", "an AV1 stream: decode it first"),
    ("AV1 (rav1e)", ["-c:v", "librav1e", "-f", "obu"], "r.obu", "librav1e",
     "an AV1 stream: decode it first"),
    ("FLV", ["-c:v", "flv", "-f", "flv"], "x.flv", "flv", "an FLV file: decode it first"),
    ("Ogg (Theora)", ["-c:v", "libtheora", "-f", "ogg"], "x.ogv", "libtheora",
     "an Ogg file: decode it first"),
    ("NUT", ["-c:v", "ffv1", "-f", "nut"], "x.nut", "ffv1", "a NUT file: decode it first"),
    ("PNG", ["-frames:v", "1"], "x.png", "png", "a PNG image: decode it first"),
    ("JPEG", ["-frames:v", "1"], "x.jpg", "mjpeg", "a JPEG image: decode it first"),
    ("BMP", ["-frames:v", "1"], "x.bmp", "bmp", "a BMP image: decode it first"),
    ("WebP", ["-frames:v", "1", "-c:v", "libwebp"], "x.webp", "libwebp",
     "a WebP image: decode it first"),
    ("Y4M", ["-f", "yuv4mpegpipe"], "x.y4m", None, None),
]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args), check=True)


def encoders():
    out = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True,
                         text=True).stdout
    return {line.split()[1] for line in out.splitlines()[10:] if len(line.split()) > 1}


def first_moof(path, out):
    """The file from its first top-level 'moof' box on."""
    data = open(path, "rb").read()
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"moof":
            open(out, "wb").write(data[at:])
            return True
        if size < 8:
            return False
        at += size
    return False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[2:] + [os.path.abspath(sys.argv[1])]
    if not shutil.which("ffmpeg"):
        print("skipped: no ffmpeg")
        return SKIP
    have = encoders()
    failed = 0
    with tempfile.TemporaryDirectory(prefix="frmcmp-compressed-") as tmp:
        raw = os.path.join(tmp, "raw.yuv")
        ffmpeg(*SOURCE, "-pix_fmt", "yuv420p", "-f", "rawvideo", raw)
        cases = []
        for name, options, file_name, encoder, kind in FFMPEG_CASES:
            path = os.path.join(tmp, file_name)
            if encoder and encoder not in have:
                print(f"skipped: {name} (ffmpeg has no {encoder})")
                continue
            ffmpeg(*SOURCE, *options, path)
            if kind:
                cases.append((name, path, kind))
        # A DASH media segment ('styp' first) and a fragmented MP4 from its first 'moof'.
        if "libx264" in have:
            ffmpeg(*SOURCE, "-c:v", "libx264", "-g", "4", "-f", "dash", "-seg_duration", "0.1",
                   os.path.join(tmp, "x.mpd"))
            segments = sorted(glob.glob(os.path.join(tmp, "chunk-stream0-*.m4s")))
            cases.append(("DASH segment", segments[0], "a DASH or CMAF segment: decode it first"))
            fragmented = os.path.join(tmp, "frag.mp4")
            ffmpeg(*SOURCE, "-c:v", "libx264", "-g", "4", "-movflags",
                   "frag_keyframe+empty_moov", fragmented)
            moof = os.path.join(tmp, "frag.m4s")
            if first_moof(fragmented, moof):
                cases.append(("fragmented MP4 from its first 'moof'", moof,
                              "a DASH or CMAF segment: decode it first"))
        y4m = open(os.path.join(tmp, "x.y4m"), "rb").read()
        gz = os.path.join(tmp, "x.y4m.gz")
        with open(gz, "wb") as f:
            f.write(gzip.compress(y4m))
        cases.append(("gzipped Y4M (Python)", gz, "a gzip file: decompress it first"))
        xz = os.path.join(tmp, "x.y4m.xz")
        with open(xz, "wb") as f:
            f.write(lzma.compress(y4m))
        cases.append(("xz Y4M (Python)", xz, "an xz file: decompress it first"))
        for program, suffix, kind in (("gzip", ".gz", "a gzip file: decompress it first"),
                                      ("xz", ".xz", "an xz file: decompress it first"),
                                      ("zstd", ".zst", "a Zstandard file: decompress it first")):
            if not shutil.which(program):
                print(f"skipped: {program} (not installed)")
                continue
            out = os.path.join(tmp, "y" + suffix)
            with open(out, "wb") as f:
                subprocess.run([program, "-c", os.path.join(tmp, "x.y4m")], stdout=f, check=True)
            cases.append((f"{program} of a Y4M file", out, kind))

        for name, path, kind in cases:
            for side in ("ref", "trg"):
                for piped in (False, True):
                    shown = "/dev/stdin" if piped else path
                    pair = [shown, raw] if side == "ref" else [raw, shown]
                    stdin = open(path, "rb") if piped else subprocess.DEVNULL
                    r = subprocess.run(tool + ["-w", "64", "-h", "64"] + pair, stdin=stdin,
                                       capture_output=True, timeout=120)
                    if piped:
                        stdin.close()
                    want = f"error - not raw video but {kind} ({shown}) [{side}]\n".encode()
                    ok = r.returncode == 0 and r.stdout == b"" and r.stderr == want
                    print(f"{'ok' if ok else 'WRONG'}: {name}, {side}{', piped' if piped else ''}")
                    if not ok:
                        failed += 1
                        print(f"  status {r.returncode}\n  stdout {r.stdout[:300]!r}\n"
                              f"  stderr {r.stderr!r}")
    print(f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
