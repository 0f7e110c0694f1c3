#!/usr/bin/env python3
"""Inputs on a small FUSE file system that misbehaves on purpose, on either side of a pair:
- failing.yuv, whose reads fail with EIO from a given offset on: the tool must report the
  frames before it, then `error - failed on _read(PATH) [ref]` (or [trg]) and the pair's
  summary, with status 0: never a crash and never a silent end;
- Y4M files whose reads fail from the page where a FRAME line starts, or from a page inside a
  frame's planes, mapped and (with direct I/O) read: the same, after the frames before;
- files whose size says less than they hold: 0 bytes (as procfs says, and network or archive
  file systems that serve their files with direct I/O), or fewer bytes than they hold, each
  with and without direct I/O: the tool must compare every frame that read() gives, no more
  and no fewer, whatever the size says.

- a Y4M file, read with direct I/O, whose first read gives only part of its stream header and
  whose next read fails: `error - failed on _read(PATH) [ref]`, never `_open`, and nothing
  written for the pair; also when the reads after that one work again (flaky_header.y4m);
- raw files whose reads fail for the first 1.5 s after the first one (late_ref.yuv,
  late_trg.yuv), each paired with a pipe that the test feeds 2 s later: the read at open fails,
  but the file is mapped and its pages read by then; every frame is compared and no read error
  is reported after them, on either side;
- a raw file of one frame, too small to be mapped, whose reads fail likewise (late_small.yuv),
  as the target of a pipe fed 2 s later: its frame is read, and read() would give it by then,
  but the read at open failed and that error is the first frame's:
  `error - failed on _read(PATH) [trg]` and no frame;
- a small raw file whose first read gives two frames of 2 x 2 and whose reads after it fail
  for 1.5 s (late_part_2.yuv), its two frames skipped (--skip-trg 2), as the target of a pipe fed
  2 s later (whose skip waits for it): the read that failed at open is the first frame's after
  the skip, also when the skip ends exactly where the bytes read ahead end: the same error and
  no frame; skipped by 3 (late_part_3.yuv), past those bytes, it is read from the fourth
  frame on;
- a regular file that cannot seek (nonseekable.yuv, 6 frames), and one that says 0 bytes
  (zero_direct.yuv), as the target of a 3-frame reference: what is left of each after 3
  frames is unknown (its offset cannot be asked, or its size is below it), never counted from
  its start or said to be nothing: `"longer": "unknown"` in JSON.

Skips (exit status 77) where FUSE cannot be used: no /dev/fuse, no fusepy, or no permission
to mount.

usage: failing_input.py TOOL [EMULATOR ...]
       failing_input.py --serve MOUNTPOINT   (the file system itself, run by the test)"""
import errno
import os
import stat
import subprocess
import sys
import tempfile
import time

W, H = 256, 256
FRAME = W * H * 3 // 2        # 98304 bytes: 24 pages of 4 KiB
FRAMES = 6                    # 576 KiB, far above the size from which files are mapped
FAIL_AT = 3 * FRAME           # reads from here on fail: frames 1 to 3 can be read
SKIP = 77

# The files whose size is not their content: name -> (size they report, direct I/O).
MISSIZED = {
    "zero.yuv": (0, False),
    "zero_direct.yuv": (0, True),
    "fewer.yuv": (FRAME * 7 // 2, False),
    "fewer_direct.yuv": (FRAME * 7 // 2, True),
}


def content():
    return bytes((i * 7 + i // FRAME) & 0xFF for i in range(FRAMES * FRAME))


# A Y4M header padded with a comment so that frame 4's FRAME line starts on a page: 4078 bytes,
# and 3 frames of 6 + 98304 bytes take 294930, which ends 18 bytes into a page.
Y4M_HEADER = b"YUV4MPEG2 W256 H256 F25:1 C420jpeg X"
Y4M_HEADER += b"x" * (4078 - len(Y4M_HEADER) - 1) + b"\n"
LINE4_AT = len(Y4M_HEADER) + 3 * (6 + FRAME)
assert LINE4_AT % 4096 == 0
# The Y4M files whose reads fail: name -> (offset from which reads fail, direct I/O).
FAILING_Y4M = {
    "failing_line.y4m": (LINE4_AT, False),
    "failing_line_direct.y4m": (LINE4_AT, True),
    "failing_planes.y4m": ((LINE4_AT + 6 + FRAME // 2) // 4096 * 4096, False),
    "failing_planes_direct.y4m": ((LINE4_AT + 6 + FRAME // 2) // 4096 * 4096, True),
}


# A Y4M file whose first read (with direct I/O) gives only this much of its header; reads after
# it fail.
CUT_HEADER = b"YUV4MPEG2 W256 H256 "
# Raw files whose reads fail until this long after their first read.
LATE = ("late_ref.yuv", "late_trg.yuv")
LATE_SMALL = "late_small.yuv"  # one frame: read, not mapped
# 10 frames of 2 x 2 whose first read gives 2 of them, one file for each skip.
LATE_PARTS = {2: "late_part_2.yuv", 3: "late_part_3.yuv"}
PART_FRAME = 6
LATE_SECONDS = 1.5


def y4m_content():
    data = content()
    return Y4M_HEADER + b"".join(b"FRAME\n" + data[k * FRAME:(k + 1) * FRAME]
                                 for k in range(FRAMES))


def serve(mountpoint):
    try:
        import fusepy as fuse
    except ImportError:
        import fuse
    data = content()
    y4m = y4m_content()

    first_read = {}
    reads = {}

    class FailingFiles(fuse.Operations):
        def getattr(self, path, fh=None):
            if path == "/":
                return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
            if path[1:] in LATE:
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(data))
            if path[1:] == LATE_SMALL:
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=FRAME)
            if path[1:] in LATE_PARTS.values():
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=10 * PART_FRAME)
            if path in ("/cut_header.y4m", "/flaky_header.y4m"):
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(y4m))
            if path in ("/failing.yuv", "/nonseekable.yuv"):
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(data))
            if path[1:] in MISSIZED:
                size = MISSIZED[path[1:]][0]
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=size)
            if path[1:] in FAILING_Y4M:
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(y4m))
            raise fuse.FuseOSError(errno.ENOENT)

        def readdir(self, path, fh):
            return [".", "..", "failing.yuv", *MISSIZED, *FAILING_Y4M, *LATE, LATE_SMALL,
                    *LATE_PARTS.values(), "cut_header.y4m", "flaky_header.y4m",
                    "nonseekable.yuv"]

        # raw_fi: open sees the kernel's file record, to ask for direct I/O per file.
        def open(self, path, fi):
            direct = {**MISSIZED, **FAILING_Y4M, "cut_header.y4m": (0, True),
                      "flaky_header.y4m": (0, True),
                      **{name: (0, True) for name in LATE_PARTS.values()}}.get(
                path[1:], (0, False))[1]
            fi.direct_io = 1 if direct else 0
            fi.nonseekable = 1 if path == "/nonseekable.yuv" else 0
            return 0

        def read(self, path, size, offset, fi):
            if path == "/failing.yuv" and offset + size > FAIL_AT:
                raise fuse.FuseOSError(errno.EIO)
            if path == "/flaky_header.y4m":
                reads[path] = reads.get(path, 0) + 1
                if reads[path] == 1:
                    return CUT_HEADER[offset:offset + size]
                if reads[path] == 2:
                    raise fuse.FuseOSError(errno.EIO)
                return y4m[offset:offset + size]
            if path == "/cut_header.y4m":
                if offset >= len(CUT_HEADER):
                    raise fuse.FuseOSError(errno.EIO)
                return CUT_HEADER[offset:offset + size]
            if path[1:] in LATE_PARTS.values():
                if offset == 0:
                    first_read.setdefault(path, time.monotonic())
                    return data[:min(size, 2 * PART_FRAME)]
                if time.monotonic() < first_read[path] + LATE_SECONDS:
                    raise fuse.FuseOSError(errno.EIO)
                return data[offset:min(offset + size, 10 * PART_FRAME)]
            if path[1:] in LATE or path[1:] == LATE_SMALL:
                first = first_read.setdefault(path, time.monotonic())
                if time.monotonic() < first + LATE_SECONDS:
                    raise fuse.FuseOSError(errno.EIO)
                if path[1:] == LATE_SMALL:
                    return data[offset:min(offset + size, FRAME)]
            if path[1:] in FAILING_Y4M:
                if offset + size > FAILING_Y4M[path[1:]][0]:
                    raise fuse.FuseOSError(errno.EIO)
                return y4m[offset:offset + size]
            return data[offset:offset + size]

    fuse.FUSE(FailingFiles(), mountpoint, foreground=True, ro=True, raw_fi=True)


def unmount(mountpoint):
    for command in (["fusermount3", "-u", mountpoint], ["fusermount", "-u", mountpoint],
                    ["umount", mountpoint]):
        try:
            if subprocess.run(command, capture_output=True).returncode == 0:
                return
        except FileNotFoundError:
            pass


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--serve":
        serve(sys.argv[2])
        return 0
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[2:] + [os.path.abspath(sys.argv[1])]
    if not os.path.exists("/dev/fuse"):
        print("skipped: this system has no /dev/fuse")
        return SKIP
    try:
        import fusepy  # noqa: F401
    except ImportError:
        try:
            import fuse  # noqa: F401
        except ImportError:
            print(f"skipped: {sys.executable} has no fusepy (Debian: python3-fusepy)")
            return SKIP

    with tempfile.TemporaryDirectory(prefix="frmcmp-fuse-") as tmp:
        mountpoint = os.path.join(tmp, "mnt")
        os.mkdir(mountpoint)
        server = subprocess.Popen([sys.executable, __file__, "--serve", mountpoint],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        failing = os.path.join(mountpoint, "failing.yuv")
        try:
            for _ in range(200):
                if os.path.exists(failing) or server.poll() is not None:
                    break
                time.sleep(0.05)
            if not os.path.exists(failing):
                server.kill()
                reason = server.communicate()[1].decode(errors="replace").strip()
                print(f"skipped: the FUSE file system could not be mounted: {reason[-300:]}")
                return SKIP

            good = os.path.join(tmp, "good.yuv")
            with open(good, "wb") as f:
                f.write(content())
            good_y4m = os.path.join(tmp, "good.y4m")
            with open(good_y4m, "wb") as f:
                f.write(y4m_content())
            size_args = ["-w", str(W), "-h", str(H)]
            # The platform's text for the average of no frame ("-nan" or "nan"), as the tool
            # prints it for an empty pair.
            empty = subprocess.run(tool + size_args + ["/dev/null", "/dev/null"],
                                   capture_output=True, timeout=120).stdout.decode()
            nan = next(line for line in empty.split("\n") if line.startswith("avg")).split("\t")[1]

            def report(ref, trg, frames):
                lines = "".join(f"{k:5d}\t99.9900\t99.9900\t99.9900\n"
                                for k in range(1, frames + 1))
                avg = "\t".join(["99.9900" if frames else nan] * 3)
                return (f"SNR({ref}, {trg})\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n{lines}"
                        f"----\navg\t{avg}\ntotal\t99.9900\t99.9900\t99.9900\n----\n\n").encode()

            def read_frames(path):
                """Whole frames that read() gives, the file's size notwithstanding."""
                fd, got = os.open(path, os.O_RDONLY), b""
                try:
                    while chunk := os.read(fd, 1 << 16):
                        got += chunk
                finally:
                    os.close(fd)
                return len(got) // FRAME

            cases = [(f"unreadable pages in the {side}", failing, side, 3,
                      f"error - failed on _read({failing}) [{side}]\n", good)
                     for side in ("ref", "trg")]
            for name, (fail_at, direct) in FAILING_Y4M.items():
                path = os.path.join(mountpoint, name)
                where = "a FRAME line's page" if "line" in name else "a page of planes"
                cases += [(f"a Y4M {side} unreadable from {where}, "
                           f"{'read with direct I/O' if direct else 'mapped'}", path, side, 3,
                           f"error - failed on _read({path}) [{side}]\n", good_y4m)
                          for side in ("ref", "trg")]
            for name, (size, direct) in MISSIZED.items():
                path = os.path.join(mountpoint, name)
                frames = read_frames(path)
                what = (f"a file that says {size} bytes and holds {FRAMES * FRAME}, "
                        f"{'with' if direct else 'without'} direct I/O ({frames} frames by read())")
                cases += [(f"{what}, as {side}", path, side, frames, "", good)
                          for side in ("ref", "trg")]
            cut_header = os.path.join(mountpoint, "cut_header.y4m")
            cases.append(("a Y4M header cut short by a read error", cut_header, "ref", None,
                          f"error - failed on _read({cut_header}) [ref]\n", good_y4m))
            # The same error when reads work again after it: it is reported, not read past.
            flaky = os.path.join(mountpoint, "flaky_header.y4m")
            cases.append(("a Y4M header cut short by one read error", flaky, "ref", None,
                          f"error - failed on _read({flaky}) [ref]\n", good_y4m))
            failed = 0

            def verdict(ok, what, status, out, err):
                """Prints a case's outcome, and what the tool did when it was wrong; 1 then."""
                print(f"{'ok' if ok else 'WRONG'}: {what}")
                if not ok:
                    print(f"  status {status}\n  stdout {out!r}\n  stderr {err!r}")
                return 0 if ok else 1

            for what, path, side, frames, err, partner in cases:
                ref, trg = (path, partner) if side == "ref" else (partner, path)
                r = subprocess.run(tool + size_args + [ref, trg], capture_output=True, timeout=120)
                out = report(ref, trg, frames) if frames is not None else b""
                ok = r.returncode == 0 and r.stdout == out and r.stderr == err.encode()
                failed += verdict(ok, what, r.returncode, r.stdout, r.stderr)
            # A file that cannot seek, or whose size is below what was read of it: what is left
            # of it is not known.
            good3 = os.path.join(tmp, "good3.yuv")
            with open(good3, "wb") as f:
                f.write(content()[:3 * FRAME])
            for name, why in (("nonseekable.yuv", "cannot seek"),
                              ("zero_direct.yuv", "says 0 bytes and is read with direct I/O")):
                path = os.path.join(mountpoint, name)
                r = subprocess.run(tool + size_args + ["--format", "json", good3, path],
                                   capture_output=True, timeout=120)
                ok = (r.returncode == 0 and r.stderr == b""
                      and b'"left_over": {"longer": "unknown", "frames": null' in r.stdout
                      and r.stdout.count(b'{"n": ') == 3)
                failed += verdict(ok, f"a file that {why} ({name}), after 3 of its 6 frames: "
                                  "what is left is unknown", r.returncode, r.stdout, r.stderr)
                cases.append(path)
            def fed_late(args, first, rest):
                """The tool with a pipe on its standard input, given first at once and rest once
                the late files can be read: its status, output and messages."""
                p = subprocess.Popen(tool + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if first:
                    p.stdin.write(first)
                    p.stdin.flush()
                time.sleep(LATE_SECONDS + 0.5)
                out, err = p.communicate(rest, timeout=120)
                return p.returncode, out, err

            # Files that cannot be read at first, paired with a pipe fed once they can.
            for name in LATE:
                path = os.path.join(mountpoint, name)
                side = "ref" if name == "late_ref.yuv" else "trg"
                pair = [path, "/dev/stdin"] if side == "ref" else ["/dev/stdin", path]
                # As the target, the reference's first bytes come first, so that it is opened.
                first = content()[:64] if side == "trg" else b""
                status, out, err = fed_late(size_args + pair, first, content()[len(first):])
                ref, trg = (path, "/dev/stdin") if side == "ref" else ("/dev/stdin", path)
                ok = status == 0 and out == report(ref, trg, FRAMES) and err == b""
                failed += verdict(ok, f"a file that cannot be read for {LATE_SECONDS} s, as "
                                  f"{side}, mapped once it can", status, out, err)
                cases.append(name)
            # The small one: read() is the only path, and the failed read at open stands.
            small = os.path.join(mountpoint, LATE_SMALL)
            assert FRAME < 131072  # below the size from which files are mapped
            status, out, err = fed_late(size_args + ["/dev/stdin", small], content()[:64],
                                        content()[64:FRAME])
            ok = (status == 0 and out == report("/dev/stdin", small, 0)
                  and err == f"error - failed on _read({small}) [trg]\n".encode())
            failed += verdict(ok, f"a file too small to map that cannot be read for "
                              f"{LATE_SECONDS} s: its failed read at open is its first frame's",
                              status, out, err)
            cases.append(LATE_SMALL)
            # Skipped frames that were read ahead before the failed read: it stands after them.
            # A skip past them seeks, and reads from there on (read() works by then).
            for skip, frames in ((2, 0), (3, 6)):
                part = os.path.join(mountpoint, LATE_PARTS[skip])
                head = "SNR(/dev/stdin, " + part + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n"
                err = "" if frames else f"error - failed on _read({part}) [trg]\n"
                # The reference's skip reads past its first 64 bytes: it waits for the pipe.
                status, out, got_err = fed_late(
                    ["-w", "2", "-h", "2", "--skip-ref", "12", "--skip-trg", str(skip),
                     "/dev/stdin", part], content()[:64], content()[64:64 + 8 * PART_FRAME])
                lines = out.decode().split("\n")
                ok = (status == 0 and out.decode().startswith(head)
                      and lines[3 + frames:4 + frames] == ["----"] and got_err == err.encode())
                failed += verdict(ok, f"{skip} frames skipped of a file whose read failed after "
                                  f"{2 * PART_FRAME} bytes read ahead: {frames} frames",
                                  status, out, got_err)
                cases.append(part)
            print(f"{len(cases) - failed} passed, {failed} failed")
            return 1 if failed else 0
        finally:
            unmount(mountpoint)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()


if __name__ == "__main__":
    sys.exit(main())
