#!/usr/bin/env python3
"""A mapped input whose pages cannot be read: a small FUSE file system serves a file whose
reads fail with EIO from a given offset on, and the tool must report the frames before it,
then `error - failed on _read(PATH) [ref]` (or [trg]) and the pair's summary, with status 0:
never a crash and never a silent end.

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

W, H = 128, 128
FRAME = W * H * 3 // 2        # 24576 bytes: six 4 KiB pages
FRAMES = 6
FAIL_AT = 3 * FRAME           # reads from here on fail: frames 1 to 3 can be read
SKIP = 77


def content():
    return bytes((i * 7 + i // FRAME) & 0xFF for i in range(FRAMES * FRAME))


def serve(mountpoint):
    try:
        import fusepy as fuse
    except ImportError:
        import fuse
    data = content()

    class FailingFiles(fuse.Operations):
        def getattr(self, path, fh=None):
            if path == "/":
                return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
            if path == "/failing.yuv":
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(data))
            raise fuse.FuseOSError(errno.ENOENT)

        def readdir(self, path, fh):
            return [".", "..", "failing.yuv"]

        def read(self, path, size, offset, fh):
            if offset + size > FAIL_AT:
                raise fuse.FuseOSError(errno.EIO)
            return data[offset:offset + size]

    fuse.FUSE(FailingFiles(), mountpoint, foreground=True, ro=True)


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
            expected_frames = "".join(f"{k:5d}\t99.9900\t99.9900\t99.9900\n" for k in (1, 2, 3))
            summary = "----\navg\t99.9900\t99.9900\t99.9900\ntotal\t99.9900\t99.9900\t99.9900\n----\n\n"
            failed = 0
            for ref, trg, side, path in ((failing, good, "ref", failing),
                                         (good, failing, "trg", failing)):
                r = subprocess.run(tool + ["-w", str(W), "-h", str(H), ref, trg],
                                   capture_output=True, timeout=120)
                expected_out = (f"SNR({ref}, {trg})\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n"
                                + expected_frames + summary).encode()
                expected_err = f"error - failed on _read({path}) [{side}]\n".encode()
                ok = r.returncode == 0 and r.stdout == expected_out and r.stderr == expected_err
                print(f"{'ok' if ok else 'WRONG'}: unreadable pages in the {side}")
                if not ok:
                    failed += 1
                    print(f"  status {r.returncode}\n  stdout {r.stdout!r}\n  stderr {r.stderr!r}")
            print(f"{2 - failed} passed, {failed} failed")
            return 1 if failed else 0
        finally:
            unmount(mountpoint)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()


if __name__ == "__main__":
    sys.exit(main())
