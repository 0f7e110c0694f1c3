#!/usr/bin/env python3
"""Writes a .zip of the files under a folder, in sorted order, each stamped with one given
time and nothing else that depends on the build: no access or change times and no owner, which
other zip writers add as extra fields. Two builds of one commit then give the same bytes.

usage: zip_sorted.py ARCHIVE FOLDER EPOCH"""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    archive, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # Zip stores a local date without a zone, from 1980 on; the UTC date of the time stamp.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = []
    for parent, _, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(parent, f), folder) for f in files]
    with zipfile.ZipFile(archive, "w") as z:
        for name in sorted(n.replace(os.sep, "/") for n in names):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = (os.stat(os.path.join(folder, name)).st_mode & 0o777 | 0o100000) << 16
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


if __name__ == "__main__":
    main()
