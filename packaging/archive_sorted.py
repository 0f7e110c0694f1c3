#!/usr/bin/env python3
"""Writes a .tar.gz or .zip of the files under a folder, in sorted order, each stamped with one
given time and owned by root, with nothing else that depends on the build: no access or change
times, no builder's user name, no time or name in the gzip header. Two builds of one commit
then give the same bytes, whoever makes them and on whatever file system.

usage: archive_sorted.py ARCHIVE FOLDER EPOCH    (the format follows ARCHIVE's suffix)"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def write_zip(archive, folder, names, epoch):
    # Zip stores a local date without a zone, from 1980 on: the UTC date of the time stamp.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as z:
        for name in names:
            path = os.path.join(folder, name)
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = (os.stat(path).st_mode & 0o777 | 0o100000) << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def write_tar_gz(archive, folder, names, epoch):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name in names:
            path = os.path.join(folder, name)
            info = tar.gettarinfo(path, arcname=name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            with open(path, "rb") as f:
                tar.addfile(info, f)
    with open(archive, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as z:
            z.write(data.getvalue())


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    archive, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    names = []
    for parent, _, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(parent, f), folder) for f in files]
    names = sorted(n.replace(os.sep, "/") for n in names)
    if archive.endswith(".zip"):
        write_zip(archive, folder, names, epoch)
    elif archive.endswith(".tar.gz"):
        write_tar_gz(archive, folder, names, epoch)
    else:
        sys.exit(f"archive_sorted.py: no format for {archive}")


if __name__ == "__main__":
    main()
