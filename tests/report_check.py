#!/usr/bin/env python3
"""The CSV and JSON reports read back by real parsers (Python's csv and json) and checked
against the TSV report of the same pairs: every frame's ratios as the table prints them, the
errors at full precision (each gives back its ratio), the averages, totals, lowest ratios and
the weighted YUV ratio worked out again from the frames, the left-over frames, the failures
with their exact message, and file names that need quoting or are not UTF-8.

usage: report_check.py FRMCMP_TOOL [EMULATOR ...]"""
import atexit
import csv
import io
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import shutil

NAN = re.compile(r"^-?nan$")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run(args, stdin=None):
    p = subprocess.run(EMULATOR + [TOOL] + args, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def frames_of(w, h, n, seed, chroma=(2, 2), depth=8, noise=0):
    """n planar frames; chroma is the (horizontal, vertical) subsampling."""
    rng = random.Random(seed)
    cw, ch = (w + chroma[0] - 1) // chroma[0], (h + chroma[1] - 1) // chroma[1]
    samples = n * (w * h + 2 * cw * ch)
    top = (1 << depth) - 1
    values = [min(top, max(0, (i * 7919 % (top + 1)) + rng.randint(-noise, noise)))
              for i in range(samples)]
    if depth == 8:
        return bytes(values)
    return b"".join(v.to_bytes(2, "little") for v in values)


def parse_tsv(text):
    """Pairs of the TSV report: heading, frame ratio texts, avg and total texts."""
    pairs = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("SNR("):
            pair = {"heading": lines[i], "frames": [], "avg": None, "total": None}
            i += 3
            while lines[i] != "----":
                cols = lines[i].split("\t")
                pair["frames"].append((int(cols[0]), cols[1:4]))
                i += 1
            pair["avg"] = lines[i + 1].split("\t")[1:4]
            pair["total"] = lines[i + 2].split("\t")[1:4]
            pairs.append(pair)
            i += 4
        else:
            i += 1
    return pairs


def parse_tsv_ssim(text):
    """The SSIM tables of the TSV report: heading, per-frame value texts, avg value texts."""
    tables = []
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if not line.startswith("SSIM("):
            continue
        check(lines[i + 1] == "frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB",
              "tsv: SSIM titles")
        k = i + 3
        frames = []
        while lines[k] != "----":
            cols = lines[k].split("\t")
            frames.append((int(cols[0]), cols[1:]))
            k += 1
        avg = lines[k + 1].split("\t")
        check(avg[0] == "avg" and lines[k + 2] == "----" and lines[k + 3] == "",
              "tsv: SSIM table ends with avg, ---- and an empty line")
        tables.append({"heading": line, "frames": frames, "avg": avg[1:]})
    return tables


def same_ssim(text, value):
    """A TSV SSIM text ("none" where there is no value) against a parsed number or None."""
    if text == "none":
        return value is None
    return value is not None and "%.6f" % value == text


def check_ssim(what, args):
    """--ssim in all three formats: the SNR table is unchanged, and CSV and JSON carry the
    SSIM table's values."""
    plain, _, _ = run(args)
    out, err, status = run(["--ssim"] + args)
    text = out.decode("utf-8", "surrogateescape")
    snr_only = re.sub(r"SSIM\(.*?\n\n", "", text, flags=re.S)
    check(snr_only.encode("utf-8", "surrogateescape") == plain,
          what + ": the SNR tables are the same with --ssim")
    tables = parse_tsv_ssim(text)
    check(len(tables) == len(parse_tsv(text)), what + ": an SSIM table for every SNR table")
    csv_out, _, _ = run(["--ssim", "--format", "csv"] + args)
    rows = list(csv.DictReader(io.StringIO(csv_out.decode("utf-8", "surrogateescape"),
                                           newline="")))
    json_out, _, _ = run(["--ssim", "--format", "json"] + args)
    doc = json.loads(json_out)
    started = [p for p in doc["pairs"] if p["summary"] is not None]
    check(len(started) == len(tables), what + ": json pairs with SSIM")
    frame_rows = [r for r in rows if r["kind"] == "frame"]
    summary_rows = [r for r in rows if r["kind"] == "summary" and r["frames"] != ""]
    planes = ("y", "cb", "cr", "all")
    k = 0
    for table, pair, summary_row in zip(tables, started, summary_rows):
        check(table["heading"] == "SSIM(%s, %s)" % (pair["ref"], pair["trg"]),
              what + ": SSIM heading")
        for (n, texts), f in zip(table["frames"], pair["frames"]):
            row = frame_rows[k]
            k += 1
            for p, name in enumerate(planes):
                check(same_ssim(texts[p], f["ssim"][name]), what + ": json frame %d %s" % (n, name))
                value = row["ssim_" + name]
                check(same_ssim(texts[p], float(value) if value else None),
                      what + ": csv frame %d %s" % (n, name))
            if texts[3] not in ("none", "1.000000"):
                # The dB of All, within what the six printed decimals of All allow.
                low, high = (-10 * math.log10(1 - (float(texts[3]) + d)) for d in (-5e-7, 5e-7))
                check(low - 5e-5 <= float(texts[4]) <= high + 5e-5,
                      what + ": frame %d dB of All %s for %s" % (n, texts[4], texts[3]))
        for p, name in enumerate(planes):
            check(same_ssim(table["avg"][p], pair["summary"]["avg_ssim"][name]),
                  what + ": json avg %s" % name)
            value = summary_row["avg_ssim_" + name]
            check(same_ssim(table["avg"][p], float(value) if value else None),
                  what + ": csv avg %s" % name)


def ratio_text(value):
    return "%.4f" % value


def same_number(text, value):
    """A TSV ratio text against a parsed number: NaN texts match no number at all."""
    if NAN.match(text):
        return value is None
    return value is not None and ratio_text(value) == text


def snr(mse, power):
    return 99.99 if mse < 2.220446049250313e-16 else 10.0 * math.log10(power / mse)


FLOOR = 2.220446049250313e-16


def expected_summary(frames, power, samples):
    """The summary figures worked out again from the frames' errors and ratios: the totals and
    the ratio of all planes (weighted by the planes' sample counts, as ffmpeg's psnr filter
    weighs them) exist once a frame was compared; a plane's lowest ratio is the lowest among
    the frames with an error in it, the ceiling at frame 1 when there was none."""
    n = len(frames)
    if not n:
        return [None] * 3, None, [None] * 3
    r = 1.0 / n
    mse_sum = [0.0, 0.0, 0.0]
    for f in frames:
        for p in range(3):
            mse_sum[p] += f["mse"][p]
    total = [99.99 if s < FLOOR else 10.0 * math.log10(power / (r * s)) for s in mse_sum]
    weights = [samples[0] / samples[1], 1.0, 1.0]
    weighted = sum(w * s for w, s in zip(weights, mse_sum))
    if weighted < FLOOR:
        yuv = 99.99
    else:
        mse = sum(w * (r * s) for w, s in zip(weights, mse_sum)) / sum(weights)
        yuv = 10.0 * math.log10(power / mse)
    lowest = []
    for p in range(3):
        erred = [k for k in range(n) if frames[k]["mse"][p] >= FLOOR]
        if not erred:
            lowest.append((99.99, 1))
            continue
        best = min(erred, key=lambda k: (frames[k]["psnr"][p], k))
        lowest.append((frames[best]["psnr"][p], best + 1))
    return total, yuv, lowest


def plane_samples(fmt):
    w, h = fmt["width"], fmt["height"]
    chroma = fmt["pix_fmt"][:6]
    cw = w if chroma == "yuv444" else (w + 1) // 2
    ch = (h + 1) // 2 if chroma == "yuv420" else h
    return (w * h, cw * ch, cw * ch)


def check_pair(what, tsv, pair, stderr_lines):
    """One pair as CSV/JSON parsed it (a common shape) against its TSV block."""
    fmt = pair["format"]
    power = fmt["peak"] ** 2
    check(tsv["heading"] == "SNR(%s, %s)" % (pair["ref"], pair["trg"]), what + ": paths")
    check(len(pair["frames"]) == len(tsv["frames"]), what + ": frame count")
    for f, (n, texts) in zip(pair["frames"], tsv["frames"]):
        check(f["n"] == n, what + ": frame number %d" % n)
        for p in range(3):
            check(ratio_text(f["psnr"][p]) == texts[p],
                  what + ": frame %d plane %d ratio %r against %s" % (n, p, f["psnr"][p], texts[p]))
            # Full precision: the error gives back the very ratio the table prints.
            check(ratio_text(snr(f["mse"][p], power)) == texts[p],
                  what + ": frame %d plane %d error %r" % (n, p, f["mse"][p]))
    s = pair["summary"]
    check(s["frames"] == len(tsv["frames"]), what + ": summary frame count")
    total, yuv, lowest = expected_summary(pair["frames"], power, plane_samples(fmt))
    for p in range(3):
        check(same_number(tsv["avg"][p], s["avg"][p]), what + ": avg plane %d" % p)
        if pair["frames"]:
            check(same_number(tsv["total"][p], s["total"][p]), what + ": total plane %d" % p)
        else:
            # The table has always shown the ceiling where no frame gives a total.
            check(tsv["total"][p] == "99.9900" and s["total"][p] is None,
                  what + ": no total without frames: %r" % s["total"][p])
    if pair["frames"]:
        check([ratio_text(t) for t in total] == tsv["total"], what + ": totals from the errors")
        check(ratio_text(yuv) == ratio_text(s["yuv"]),
              what + ": weighted YUV ratio %r, expected %r" % (s["yuv"], yuv))
    else:
        check(s["yuv"] is None, what + ": no YUV ratio without frames: %r" % s["yuv"])
    for p in range(3):
        got = s["lowest"][p]
        want = lowest[p]
        check((got is None) == (want is None), what + ": lowest of plane %d present" % p)
        if got is not None and want is not None:
            check(ratio_text(got[0]) == ratio_text(want[0]) and got[1] == want[1],
                  what + ": lowest of plane %d: %r, expected %r" % (p, got, want))
    if pair["error"] is not None:
        check(pair["error"] in stderr_lines, what + ": error text %r is a message" % pair["error"])


def from_csv(text):
    """The CSV report in the common shape: pairs in order, each with its frames."""
    rows = list(csv.DictReader(io.StringIO(text, newline=""), strict=True))
    pairs = []
    current = None

    def number(v):
        return float(v) if v != "" else None

    for row in rows:
        if current is None or current.get("done"):
            current = {"ref": row["ref"], "trg": row["trg"], "frames": [], "summary": None,
                       "error": None, "format": None, "raw": []}
            pairs.append(current)
        current["raw"].append(row)
        if row["width"]:
            current["format"] = {"width": int(row["width"]), "height": int(row["height"]),
                                 "pix_fmt": row["pix_fmt"], "peak": float(row["peak"])}
        if row["kind"] == "frame":
            current["frames"].append({
                "n": int(row["frame"]),
                "psnr": [float(row["psnr_" + p]) for p in ("y", "cb", "cr")],
                "mse": [float(row["mse_" + p]) for p in ("y", "cb", "cr")]})
            continue
        check(row["kind"] == "summary", "csv: kind is frame or summary: %r" % row["kind"])
        current["done"] = True
        current["error"] = row["error"] or None
        if row["frames"] == "":
            continue
        current["summary"] = {
            "frames": int(row["frames"]),
            "avg": [number(row["avg_psnr_" + p]) for p in ("y", "cb", "cr")],
            "total": [number(row["total_psnr_" + p]) for p in ("y", "cb", "cr")],
            "yuv": number(row["psnr_yuv"]),
            "lowest": [lowest(row, p) for p in ("y", "cb", "cr")],
            "left_over": (row["longer"], row["extra_frames"], row["partial_ref"],
                          row["partial_trg"])}
    return pairs


def lowest(row, p):
    """A plane's lowest ratio and its frame from a CSV summary: both or neither."""
    psnr, frame = row["min_psnr_" + p], row["min_frame_" + p]
    check((psnr == "") == (frame == ""), "csv: lowest ratio %r with frame %r" % (psnr, frame))
    return None if psnr == "" or frame == "" else (float(psnr), int(frame))


def from_json(text):
    doc = json.loads(text)
    check(set(doc) == {"frmcmp", "pairs"}, "json: top-level keys")
    pairs = []
    for p in doc["pairs"]:
        check(set(p) == {"ref", "trg", "format", "frames", "summary", "error"},
              "json: pair keys %r" % sorted(p))
        pair = {"ref": p["ref"], "trg": p["trg"], "format": p["format"], "error": p["error"],
                "frames": [], "summary": None}
        for f in p["frames"]:
            pair["frames"].append({"n": f["n"],
                                   "psnr": [f["psnr"][k] for k in ("y", "cb", "cr")],
                                   "mse": [f["mse"][k] for k in ("y", "cb", "cr")]})
        s = p["summary"]
        if s is not None:
            lo = s["left_over"]
            pair["summary"] = {
                "frames": s["frames"],
                "avg": [s["avg_psnr"][k] for k in ("y", "cb", "cr")],
                "total": [s["total_psnr"][k] for k in ("y", "cb", "cr")],
                "yuv": s["psnr_yuv"],
                "lowest": [None if s["min_psnr"][k] is None else
                           (s["min_psnr"][k]["psnr"], s["min_psnr"][k]["n"])
                           for k in ("y", "cb", "cr")],
                "left_over": (lo["longer"], "" if lo["frames"] is None else str(lo["frames"]),
                              {None: "unknown", False: "no", True: "yes"}[lo["partial_ref"]],
                              {None: "unknown", False: "no", True: "yes"}[lo["partial_trg"]])}
        pairs.append(pair)
    return pairs, doc["frmcmp"]


def compare_formats(what, args, expect_pairs, stdin=None):
    """Runs args in all three formats and checks CSV and JSON against TSV; returns the
    structured pairs (from JSON) for further checks."""
    tsv_out, tsv_err, tsv_status = run(args, stdin)
    tsv = parse_tsv(tsv_out.decode("utf-8", "surrogateescape"))
    structured = []
    for fmt in ("csv", "json"):
        out, err, status = run(["--format", fmt] + args, stdin)
        check(status == tsv_status, what + ": %s status" % fmt)
        check(err == tsv_err, what + ": %s messages %r against %r" % (fmt, err, tsv_err))
        text = out.decode("utf-8", "surrogateescape")
        if fmt == "csv":
            pairs = from_csv(text)
        else:
            check(out.decode("utf-8", "strict") is not None, what + ": json is UTF-8")
            pairs, version = from_json(out.decode("utf-8"))
        check(len(pairs) == expect_pairs, what + ": %s has %d pairs, expected %d"
              % (fmt, len(pairs), expect_pairs))
        errors = tsv_err.decode("utf-8", "surrogateescape").splitlines()
        started = [p for p in pairs if p["summary"] is not None]
        check(len(started) == len(tsv), what + ": %s pairs with a summary" % fmt)
        for pair, block in zip(started, tsv):
            check_pair("%s (%s)" % (what, fmt), block, pair, errors)
        for pair in pairs:
            if pair["summary"] is None:
                check(pair["error"] in errors, what + ": %s failed pair's error" % fmt)
        structured.append(pairs)
    return structured


def y4m(header, frames, frame_bytes, lines=(b"FRAME\n",)):
    """A Y4M stream: the header line, then each frame behind a FRAME line taken in turn from
    lines; a last partial frame keeps its line."""
    out = header
    for k in range(0, len(frames), frame_bytes):
        out += lines[(k // frame_bytes) % len(lines)] + frames[k:k + frame_bytes]
    return out


def check_left_over(put):
    """What was left over beyond the compared frames, in CSV and JSON alike: known from the
    sizes of regular files (read or mapped) and from inputs read to their end, counting a frame
    that the reference gave when the target had ended; unknown for a pipe not read to its end,
    a Y4M rest that is not whole bare frames, and a pair ended by an error."""
    w, h = 16, 8
    n = w * h * 3 // 2
    r5 = put("lo_r5.yuv", frames_of(w, h, 5, 21))
    r3p = put("lo_r3p.yuv", frames_of(w, h, 3, 22, noise=3) + b"\x01" * 7)
    r3 = put("lo_r3.yuv", frames_of(w, h, 3, 23))
    # 1080p: mapped (60 frames: 187 MB would be slow; 4 frames are 12 MB, far above 128 KiB).
    big_w, big_h = 1920, 1080
    big_n = big_w * big_h * 3 // 2
    m4 = put("lo_m4.yuv", bytes(4 * big_n))
    m2p = put("lo_m2p.yuv", bytes(2 * big_n + 1000))
    header = b"YUV4MPEG2 W16 H8 F25:1 C420jpeg\n"
    y5 = put("lo_y5.y4m", y4m(header, frames_of(w, h, 5, 21), n))
    y2 = put("lo_y2.y4m", y4m(header, frames_of(w, h, 2, 21), n))
    y5_params = put("lo_y5params.y4m", y4m(header, frames_of(w, h, 5, 21), n,
                                      (b"FRAME\n", b"FRAME\n", b"FRAME\n", b"FRAME Ib\n")))
    y2p = put("lo_y2p.y4m", y4m(header, frames_of(w, h, 2, 21) + bytes(50), n))
    y5p = put("lo_y5p.y4m", y4m(header, frames_of(w, h, 5, 21) + bytes(50), n))
    y2_line = put("lo_y2line.y4m", y4m(header, frames_of(w, h, 2, 21), n) + b"FRAME\n")
    y3_bad = put("lo_y3bad.y4m", y4m(header, frames_of(w, h, 3, 21), n,
                                      (b"FRAME\n", b"FRAME\n", b"FRAMX\n")))
    size = ["-w", str(w), "-h", str(h)]
    # A directory reads as an error; this one's name needs CSV quoting in the error's field.
    quoted_dir = os.path.join(os.path.dirname(r5), 'a dir, "quoted"')
    os.makedirs(quoted_dir, exist_ok=True)
    pipe5 = frames_of(w, h, 5, 21)
    cases = [
        ("ref longer, target with a partial frame", size + [r5, r3p], None,
         ("ref", "2", "no", "yes")),
        ("target longer, reference with a partial frame", size + [r3p, r5], None,
         ("trg", "2", "yes", "no")),
        ("the same length", size + [r3, r3], None, ("neither", "0", "no", "no")),
        ("mapped files, ref longer", ["-w1920", "-h1080", m4, m2p], None,
         ("ref", "2", "no", "yes")),
        ("mapped files, target longer", ["-w1920", "-h1080", m2p, m4], None,
         ("trg", "2", "yes", "no")),
        ("a pipe not read to its end", size + [r3, "/dev/stdin"], pipe5,
         ("unknown", "", "no", "unknown")),
        ("a pipe read to its end", size + ["/dev/stdin", r5], frames_of(w, h, 3, 21) + b"\x02",
         ("trg", "2", "yes", "no")),
        ("a read error", size + [r5, os.path.dirname(r5)], None,
         ("unknown", "", "unknown", "unknown")),
        ("a read error in a path with a comma and quotes", size + [r5, quoted_dir], None,
         ("unknown", "", "unknown", "unknown")),
        ("Y4M files", [y5, y2], None, ("ref", "3", "no", "no")),
        ("Y4M against raw", [y2, r5], None, ("trg", "3", "no", "no")),
        ("a Y4M rest with FRAME parameters", [y5_params, y2], None,
         ("unknown", "", "unknown", "no")),
        ("a Y4M file ending in a partial frame", [y2p, y5], None, ("trg", "3", "yes", "no")),
        ("a Y4M file ending in a FRAME line with no frame", [y2_line, y5], None,
         ("trg", "3", "yes", "no")),
        ("a Y4M target read to its end in a partial frame", [y5, y2p], None,
         ("ref", "3", "no", "yes")),
        ("a Y4M rest that ends in a partial frame", [y2, y5p], None,
         ("unknown", "", "no", "unknown")),
        ("a wrong FRAME line", [y5, y3_bad], None, ("unknown", "", "unknown", "unknown")),
    ]
    # Y4M pairs, a container refused and a wrong FRAME line, in all three formats.
    ivf = put("lo_coded.ivf", bytes.fromhex("444b4946000020005650383040003000") + bytes(200))
    structured = compare_formats("Y4M and refused inputs", [y5, y2, ivf, y5, y5, y3_bad, y2, r5],
                                 4)
    for pairs in structured:
        check(pairs[1]["format"] is None and pairs[1]["summary"] is None and "IVF" in
              pairs[1]["error"], "a refused container is a pair that failed before it started")
        check(len(pairs[2]["frames"]) == 2 and "FRAMX" in pairs[2]["error"],
              "a wrong FRAME line ends its pair after the frames before it")
    for what, args, stdin, expected in cases:
        for fmt in ("csv", "json"):
            out, err, status = run(["--format", fmt] + args, stdin)
            text = out.decode("utf-8", "surrogateescape")
            pairs = from_csv(text) if fmt == "csv" else from_json(text)[0]
            got = pairs[0]["summary"]["left_over"] if pairs and pairs[0]["summary"] else None
            check(status == 0 and got == expected,
                  "left over, %s (%s): %r, expected %r" % (what, fmt, got, expected))
            if quoted_dir in args:
                error = "error - failed on _read(%s) [trg]" % quoted_dir
                check(pairs and pairs[0]["error"] == error,
                      "the error read back whole, %s (%s)" % (what, fmt))


def check_offsets(put):
    """--skip-ref, --skip-trg and --frames on every kind of input: raw files read (the skip
    within the bytes read ahead, and beyond them), mapped, Y4M files read and mapped, pipes.
    The frames compared are those of the inputs cut where the options say (the same errors
    as for files that hold only those frames), numbered from 1; the left-over figures count
    from where the compared frames end, so skipped frames never count, and an input not read
    to its end when --frames stopped is unknown. An offset past the end compares no frame.
    A FRAME line that a skip reads is checked as when it is compared."""
    def split(data, n):
        return [data[k:k + n] for k in range(0, len(data) - n + 1, n)]

    inputs = {}  # name: (path, whole frames, oracle size options, raw)
    for tag, w, h in (("", 16, 8), ("seek_", 64, 32), ("mapped_", 176, 144)):
        n = w * h * 3 // 2
        ref, trg = frames_of(w, h, 6, 31), frames_of(w, h, 4, 32, noise=9) + b"\x05" * 7
        size = ["-w", str(w), "-h", str(h)]
        inputs[tag + "r6"] = (put("off_%sr6.yuv" % tag, ref), split(ref, n), size, True)
        inputs[tag + "t4p"] = (put("off_%st4p.yuv" % tag, trg), split(trg, n), size, True)
    header = b"YUV4MPEG2 W16 H8 F25:1 C420jpeg\n"
    big_header = b"YUV4MPEG2 W176 H144 F25:1 C420jpeg\n"
    for tag, hd, w, h in (("", header, 16, 8), ("mapped_", big_header, 176, 144)):
        n = w * h * 3 // 2
        ref, trg = frames_of(w, h, 6, 33), frames_of(w, h, 4, 34, noise=9)
        size = ["-w", str(w), "-h", str(h)]
        inputs[tag + "y6"] = (put("off_%sy6.y4m" % tag, y4m(hd, ref, n)), split(ref, n), size,
                              False)
        inputs[tag + "y4"] = (put("off_%sy4.y4m" % tag, y4m(hd, trg, n)), split(trg, n), size,
                              False)
    n = 16 * 8 * 3 // 2
    ref = frames_of(16, 8, 6, 33)
    size = inputs["y6"][2]
    inputs["y6params"] = (put("off_y6params.y4m", y4m(header, ref, n, (b"FRAME\n",) * 3 + (
        b"FRAME Ib XA\n",))), split(ref, n), size, False)
    inputs["y3bad"] = (put("off_y3bad.y4m", y4m(header, ref[:3 * n], n, (
        b"FRAME\n", b"FRAME\n", b"FRAMX\n"))), split(ref[:3 * n], n), size, False)
    inputs["y2line"] = (put("off_y2line.y4m", y4m(header, ref[:2 * n], n) + b"FRAME\n"),
                        split(ref[:2 * n], n), size, False)

    def expected_errors(ref_frames, trg_frames, size):
        """The errors of the frames when they are all that the files hold."""
        a = put("off_cut_ref.yuv", b"".join(ref_frames))
        b = put("off_cut_trg.yuv", b"".join(trg_frames))
        out, _, _ = run(["--format", "json"] + size + [a, b])
        return [f["mse"] for f in from_json(out.decode())[0][0]["frames"]]

    skip_all = "18446744073709551615"
    unknown = ("unknown", "", "unknown", "unknown")
    # (what, ref, trg, options, piped side, (first ref frame, first trg frame, frames) or
    # the message that ends the pair, left over)
    cases = []
    for tag, kind in (("", "read"), ("seek_", "read beyond the bytes read ahead"),
                      ("mapped_", "mapped")):
        r, t = tag + "r6", tag + "t4p"
        cases += [
            (kind + ", skip 2 of the reference", r, t, ["--skip-ref", "2"], None, (2, 0, 4),
             ("neither", "0", "no", "yes")),
            (kind + ", skip 1 of the target", r, t, ["--skip-trg", "1"], None, (0, 1, 3),
             ("ref", "3", "no", "yes")),
            (kind + ", at most 2 frames", r, t, ["--frames", "2"], None, (0, 0, 2),
             ("ref", "2", "no", "yes")),
            (kind + ", the reference's last frame", r, t, ["--skip-ref", "5", "--frames=1"],
             None, (5, 0, 1), ("trg", "3", "no", "yes")),
            (kind + ", skip to the reference's end", r, t, ["--skip-ref", "6"], None,
             (6, 0, 0), ("trg", "4", "no", "yes")),
            (kind + ", the reference skipped past its end, the target skipped too", r, t,
             ["--skip-ref", "7", "--skip-trg", "1"], None, (6, 1, 0), ("trg", "3", "no", "yes")),
            (kind + ", a reference skipped past its end in a partial frame", t, r,
             ["--skip-ref", "5"], None, (4, 0, 0), ("trg", "6", "yes", "no")),
            (kind + ", skip to the target's partial frame", r, t, ["--skip-trg", "4"], None,
             (0, 4, 0), ("ref", "6", "no", "yes")),
            (kind + ", skip into the target's partial frame", r, t, ["--skip-trg", "5"], None,
             (0, 4, 0), ("ref", "6", "no", "yes")),
            (kind + ", skip the largest count", r, t, ["--skip-trg", skip_all], None,
             (0, 4, 0), ("ref", "6", "no", "yes")),
            (kind + ", --frames 0 is no limit", r, t, ["--frames", "0"], None, (0, 0, 4),
             ("ref", "2", "no", "yes")),
        ]
    cases += [
        ("a piped reference skipped, then stopped", "r6", "t4p",
         ["--skip-ref", "2", "--frames", "2"], 0, (2, 0, 2), ("unknown", "", "unknown", "yes")),
        ("a piped reference skipped past its end", "r6", "t4p", ["--skip-ref", "9"], 0,
         (6, 0, 0), ("trg", "4", "no", "yes")),
        ("a piped target skipped", "r6", "t4p", ["--skip-trg", "2"], 1, (0, 2, 2),
         ("ref", "4", "no", "yes")),
        ("a piped target stopped", "r6", "t4p", ["--frames", "1"], 1, (0, 0, 1),
         ("unknown", "", "no", "unknown")),
        ("a piped target skipped to its partial frame", "r6", "t4p", ["--skip-trg", "4"], 1,
         (0, 4, 0), ("ref", "6", "no", "yes")),
        ("a piped target skipped past its end", "r6", "t4p", ["--skip-trg", skip_all], 1,
         (0, 4, 0), ("ref", "6", "no", "yes")),
        ("Y4M, skip 2 of the reference", "y6", "y4", ["--skip-ref", "2"], None, (2, 0, 4),
         ("neither", "0", "no", "no")),
        ("Y4M, skip 3 of the target", "y6", "y4", ["--skip-trg", "3", "--frames", "5"], None,
         (0, 3, 1), ("ref", "5", "no", "no")),
        ("Y4M, stopped", "y6", "y4", ["--frames", "3"], None, (0, 0, 3),
         ("ref", "2", "no", "no")),
        ("Y4M, skipped past the end", "y6", "y4", ["--skip-ref", "8"], None, (6, 0, 0),
         ("trg", "4", "no", "no")),
        ("Y4M, skipped over FRAME parameters", "y6params", "y4", ["--skip-ref", "4"], None,
         (4, 0, 2), ("trg", "2", "no", "no")),
        ("Y4M, skipped into a FRAME line with no frame", "y2line", "y4", ["--skip-ref", "3"],
         None, (2, 0, 0), ("trg", "4", "yes", "no")),
        ("Y4M, a piped reference skipped", "y6", "y4", ["--skip-ref", "3"], 0, (3, 0, 3),
         ("trg", "1", "no", "no")),
        ("Y4M mapped, skip 2 of the reference", "mapped_y6", "mapped_y4", ["--skip-ref", "2"],
         None, (2, 0, 4), ("neither", "0", "no", "no")),
        ("Y4M mapped, skip 1 of the target", "mapped_y6", "mapped_y4", ["--skip-trg", "1"],
         None, (0, 1, 3), ("ref", "3", "no", "no")),
        ("Y4M mapped, skipped past the end", "mapped_y6", "mapped_y4",
         ["--skip-ref", "7", "--skip-trg", "2"], None, (6, 2, 0), ("trg", "2", "no", "no")),
        ("Y4M, a wrong FRAME line skipped", "y6", "y3bad", ["--skip-trg", "3"], None,
         "invalid Y4M frame header: it begins 'FRAMX", unknown),
        ("Y4M, a wrong FRAME line skipped in a pipe", "y6", "y3bad", ["--skip-trg", "5"], 1,
         "invalid Y4M frame header: it begins 'FRAMX", unknown),
        ("a directory skipped", "r6", "dir", ["--skip-trg", "1"], None, "failed on _read(",
         unknown),
    ]
    inputs["dir"] = (os.path.dirname(inputs["r6"][0]), [], inputs["r6"][2], True)
    for what, ref, trg, options, piped, frames, left in cases:
        paths = [inputs[ref][0], inputs[trg][0]]
        stdin = None
        if piped is not None:
            with open(paths[piped], "rb") as f:
                stdin = f.read()
            paths[piped] = "/dev/stdin"
        size = inputs[ref][2] if inputs[ref][3] and inputs[trg][3] else []
        structured = compare_formats("offsets, " + what, options + size + paths, 1, stdin)
        if isinstance(frames, str):
            expected, message = [], "error - %s" % frames
        else:
            first_ref, first_trg, count = frames
            expected = expected_errors(inputs[ref][1][first_ref:first_ref + count],
                                       inputs[trg][1][first_trg:first_trg + count],
                                       inputs[ref][2])
            message = None
        for pairs in structured:
            pair = pairs[0]
            got = [f["mse"] for f in pair["frames"]]
            check(got == expected and [f["n"] for f in pair["frames"]] ==
                  list(range(1, len(expected) + 1)),
                  "offsets, %s: frame errors %r, expected %r" % (what, got, expected))
            check(pair["summary"] is not None and pair["summary"]["left_over"] == left,
                  "offsets, %s: left over %r, expected %r" % (
                      what, pair["summary"] and pair["summary"]["left_over"], left))
            check((pair["error"] is None and message is None) or
                  (message is not None and pair["error"] is not None and
                   pair["error"].startswith(message) and
                   pair["error"].endswith("[%s]" % ("trg" if trg != "r6" else "ref"))),
                  "offsets, %s: error %r" % (what, pair["error"]))
def json_string_model(name):
    """A name as a JSON string, worked out from Python's own UTF-8 decoder: a byte that is not
    part of valid UTF-8 is the lone surrogate U+DC80..U+DCFF (surrogateescape), written as a
    \\u escape; a quote and a backslash are escaped, line feed and tab by letter, every other
    control character below 0x20 as \\u00XX; the rest is written as it is."""
    out = ['"']
    for ch in name.decode("utf-8", "surrogateescape"):
        o = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif o < 0x20 or 0xdc80 <= o <= 0xdcff:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    return ("".join(out) + '"').encode("utf-8")


def random_name(rng):
    """Bytes of a file name: pieces of ASCII, control characters, valid UTF-8 at the edges of
    each sequence length and of the surrogate gap, and bytes that are not UTF-8."""
    edges = [0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x10ffff]
    pieces = []
    for _ in range(rng.randint(1, 12)):
        kind = rng.randrange(5)
        if kind == 0:
            pieces.append(chr(rng.choice(edges + [rng.randint(0x80, 0x10ffff)
                                                  for _ in range(3)])).encode("utf-8",
                                                                             "surrogatepass"))
        elif kind == 1:
            pieces.append(bytes([rng.randint(0x80, 0xff)]))
        elif kind == 2:
            pieces.append(bytes([rng.randint(1, 0x1f)]))
        elif kind == 3:
            pieces.append(bytes(rng.choice(b'",\\\r\n\x7f ab') for _ in range(2)))
        else:
            pieces.append(bytes([rng.randint(1, 0xff)]))
    return b"".join(pieces)


def peak_before_ssim_table(args):
    """The tool's peak resident memory (VmHWM, in KiB) once it has measured every frame of its
    one pair, read from /proc while it waits to write the rest of its SSIM table into a pipe
    that is not read meanwhile: the peak of its own address space, which the peak that wait4
    reports is not (that one starts from the forking Python process's); None without /proc.
    Also the report from its SSIM table on."""
    child = subprocess.Popen([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = b""
    while b"SSIM(" not in seen:
        chunk = child.stdout.read(1 << 16)
        if not chunk:
            break
        seen = seen[-8:] + chunk
    peak = None
    try:
        with open("/proc/%d/status" % child.pid) as f:
            peak = int(next(line for line in f if line.startswith("VmHWM:")).split()[1])
    except (OSError, StopIteration):
        pass
    rest = child.stdout.read()
    child.wait()
    return peak, seen[seen.index(b"SSIM("):] + rest if b"SSIM(" in seen else b""


def check_ssim_table_memory(put):
    """The TSV report's SSIM table follows the SNR table, so its lines are held until the pair
    ends: in memory up to 4 MiB, then in a temporary file. 400000 frames of 2 x 2 make 12.8 MB
    of lines, which come out whole and in order; what may grow beside the 4 MiB is the mapped
    input (12 bytes a frame pair)."""
    few, many = 20000, 400000
    peaks = []
    for n in (few, many):
        path = put("ssim_table_%d.yuv" % n, bytes(6 * n))
        peak, table = peak_before_ssim_table(["--ssim", "-w2", "-h2", path, path])
        peaks.append(peak)
        # The lines come back whole and in order from the temporary file (2 x 2 planes have
        # no SSIM window: none).
        want = ("SSIM(%s, %s)\nfrm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n----\n" % (path, path) +
                "".join("%5d\tnone\tnone\tnone\tnone\tnone\n" % k for k in range(1, n + 1)) +
                "----\navg\tnone\tnone\tnone\tnone\tnone\n----\n\n").encode()
        check(table == want, "TSV with --ssim, %d frames: the SSIM table whole and in order" % n)
    if None in peaks:
        print("the SSIM table's memory is not checked: no /proc/PID/status")
        return
    limit = 4096 + 12 * (many - few) // 1024 + 2048
    check(peaks[1] - peaks[0] < limit, "TSV with --ssim: peak memory grew from %d to %d KiB with "
          "20 times the frames (at most %d KiB)" % (peaks[0], peaks[1], limit))


def check_names(tmp):
    """File names in JSON and CSV against independent models, through pairs that fail to open
    (the names are all that is written): every single byte 0x01 to 0xff, the first and last
    bytes of each UTF-8 form and just outside them, and random names. JSON must be UTF-8,
    read by Python's json, give each name back byte for byte through surrogateescape and
    escape exactly as the model does; Python's csv must read each name back."""
    base = os.path.join(tmp, "no such folder").encode() + b"/"
    names = [bytes([b]) for b in range(1, 0x100)]
    names += [b"\xc2\x80", b"\xdf\xbf", b"\xc1\xbf", b"\xe0\xa0\x80", b"\xe0\x9f\xbf",
              b"\xed\x9f\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xee\x80\x80", b"\xef\xbf\xbf",
              b"\xf0\x90\x80\x80", b"\xf0\x8f\xbf\xbf", b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80",
              b"\xf5\x80\x80\x80", b"\xf0\x90\x80", b"\xe2\x82", b"\xc3", b"\x80\xbf"]
    rng = random.Random(27)
    names += [random_name(rng) for _ in range(400)]
    paths = [base + n for n in names]
    if len(paths) % 2:
        paths.append(base + b"x")
    args = ["-w2", "-h2"] + [os.fsdecode(p) for p in paths]
    out, err, status = run(["--format", "json"] + args)
    try:
        text = out.decode("utf-8")
        doc = json.loads(text)
    except ValueError as e:
        check(False, "json names: the document is UTF-8 and JSON: %s" % e)
        return
    got = [os.fsencode(x) for p in doc["pairs"] for x in (p["ref"], p["trg"])]
    check(got == paths, "json names: every name comes back byte for byte")
    for k in range(0, len(paths), 2):
        want = b'{"ref": ' + json_string_model(paths[k]) + b', "trg": ' + \
            json_string_model(paths[k + 1]) + b', "format": null'
        if not check(want in out, "json names: %r, %r written as %r" % (paths[k], paths[k + 1], want)):
            break
    out, err, status = run(["--format", "csv"] + args)
    rows = list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline=""),
                           strict=True))
    got = [os.fsencode(x) for r in rows[1:] for x in (r[1], r[2])]
    check(got == paths, "csv names: every name comes back byte for byte")

    def csv_model(name):  # RFC 4180: quoted exactly when it holds , " CR or LF
        if not any(c in name for c in b',"\r\n'):
            return name
        return b'"' + name.replace(b'"', b'""') + b'"'
    for k in range(0, len(paths), 2):
        want = b"\nsummary," + csv_model(paths[k]) + b"," + csv_model(paths[k + 1]) + b","
        if not check(want in out, "csv names: %r, %r written as %r" % (paths[k], paths[k + 1], want)):
            break


def check_exact_errors(put):
    """Each mean squared error is written so that it reads back as the very double the tool
    measured: a luma sum divided by the sample count, a chroma sum times the count's rounded
    reciprocal. 1/3 (3 x 1 at 4:4:4) needs 17 digits to come back; random frames of every
    depth give many more that do."""
    cases = [("yuv444p", 3, 1, (1, 1), 8), ("yuv420p", 18, 10, (2, 2), 8),
             ("yuv422p10le", 14, 7, (2, 1), 10), ("yuv444p16le", 5, 3, (1, 1), 16)]
    for pix_fmt, w, h, chroma, depth in cases:
        cw, ch = (w + chroma[0] - 1) // chroma[0], (h + chroma[1] - 1) // chroma[1]
        sizes = (w * h, cw * ch, cw * ch)
        a = frames_of(w, h, 6, 31, chroma, depth)
        b = frames_of(w, h, 6, 31, chroma, depth, noise=50)
        if pix_fmt == "yuv444p":  # 1/3 in luma, 2/3 in Cb, 1 in Cr, then random frames
            a = bytes(9) + a[9:]
            b = bytes([1, 0, 0, 1, 1, 0, 1, 1, 1]) + b[9:]
        step = 1 if depth == 8 else 2
        samples = [int.from_bytes(a[i:i + step], "little") for i in range(0, len(a), step)]
        other = [int.from_bytes(b[i:i + step], "little") for i in range(0, len(b), step)]
        want = []
        k = 0
        while k < len(samples):
            sums = []
            for n in sizes:
                sums.append(sum((samples[k + i] - other[k + i]) ** 2 for i in range(n)))
                k += n
            want.append([sums[0] / sizes[0], float(sums[1]) * (1.0 / sizes[1]),
                         float(sums[2]) * (1.0 / sizes[2])])
        pa, pb = put("exact_a_" + pix_fmt, a), put("exact_b_" + pix_fmt, b)
        args = ["--pix-fmt", pix_fmt, "-w", str(w), "-h", str(h), pa, pb]
        out, _, _ = run(["--format", "json"] + args)
        got = [[f["mse"][p] for p in ("y", "cb", "cr")] for f in json.loads(out)["pairs"][0]["frames"]]
        check(got == want, "json %s: errors read back exactly: %r, expected %r" % (pix_fmt, got, want))
        out, _, _ = run(["--format", "csv"] + args)
        got = [[float(r["mse_" + p]) for p in ("y", "cb", "cr")]
               for r in csv.DictReader(io.StringIO(out.decode())) if r["kind"] == "frame"]
        check(got == want, "csv %s: errors read back exactly" % pix_fmt)
        if pix_fmt == "yuv444p":
            check(want[0] == [1 / 3, 2 / 3, 1.0], "the first frame's errors are 1/3, 2/3 and 1")


def check_summary_values(put):
    """Hand-worked summaries. The lowest ratio of a plane is that of the frames with an error
    in it, even above the 99.99 that an identical plane shows (a 16-bit plane with one sample
    off by one), and the ceiling at frame 1 only for a plane identical in every frame. The
    ratio of all planes weighs them by their sample counts: at 351 x 287 4:2:0 a chroma plane
    holds 176 x 144 samples, more than a quarter of the luma's; at 1 x 1 all three hold one."""
    plane = 8 * 2  # 4 x 2 samples of 16 bits
    same = bytes(3 * plane)
    one_off = b"\x01\x00" + bytes(plane - 2) + bytes(2 * plane)  # Y: 1/8, about 105.4 dB
    two_off = b"\x01\x00\x01\x00" + bytes(3 * plane - 4)        # Y: 2/8, about 102.3 dB
    cr_off = bytes(2 * plane) + b"\x00\x01" * 8                 # Cr: 256^2, about 48.2 dB
    ref = put("lowest_ref", same * 4)
    trg = put("lowest_trg", same + one_off + cr_off + two_off)
    for fmt in ("csv", "json"):
        out, _, _ = run(["--format", fmt, "--pix-fmt", "yuv444p16le", "-w4", "-h2", ref, trg])
        text = out.decode()
        pairs = from_csv(text) if fmt == "csv" else from_json(text)[0]
        lowest = pairs[0]["summary"]["lowest"]
        want_y = 10 * math.log10(65535.0 ** 2 / (2 / 8))
        check([round(x[0], 4) for x in lowest] == [round(want_y, 4), 99.99,
                                                   round(10 * math.log10(65535.0 ** 2 / 65536), 4)]
              and [x[1] for x in lowest] == [4, 1, 3],
              "%s: lowest ratios among frames with an error: %r" % (fmt, lowest))
    # Two frames with the same lowest ratio: the first of them is named.
    tie = put("lowest_tie", same + one_off + cr_off + one_off)
    for fmt in ("csv", "json"):
        out, _, _ = run(["--format", fmt, "--pix-fmt", "yuv444p16le", "-w4", "-h2", ref, tie])
        text = out.decode()
        pairs = from_csv(text) if fmt == "csv" else from_json(text)[0]
        check([x[1] for x in pairs[0]["summary"]["lowest"]] == [2, 1, 3],
              "%s: the first of two frames with the lowest ratio: %r"
              % (fmt, pairs[0]["summary"]["lowest"]))
    for w, h, diffs, want in ((351, 287, (1, 0, 0), 10 * math.log10(65025 / (100737 / 151425))),
                              (1, 1, (1, 2, 3), 10 * math.log10(65025 / (14 / 3)))):
        n = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
        y = w * h
        c = (n - y) // 2
        header = b"YUV4MPEG2 W%d H%d F25:1 C420jpeg\n" % (w, h)
        a = put("yuv_a_%d" % w, header + b"FRAME\n" + bytes([100]) * n)
        b = put("yuv_b_%d" % w, header + b"FRAME\n" + bytes([100 + diffs[0]]) * y +
                bytes([100 + diffs[1]]) * c + bytes([100 + diffs[2]]) * c)
        for fmt in ("csv", "json"):
            out, _, _ = run(["--format", fmt, a, b])
            text = out.decode()
            pairs = from_csv(text) if fmt == "csv" else from_json(text)[0]
            got = pairs[0]["summary"]["yuv"]
            check(ratio_text(got) == ratio_text(want),
                  "%s %dx%d: YUV ratio %r, expected %.4f" % (fmt, w, h, got, want))


def main():
    tmp = tempfile.mkdtemp(prefix="frmcmp-report-")
    atexit.register(shutil.rmtree, tmp, True)  # removed however the checks end

    def put(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # 8-bit 4:2:0: distortion, different lengths and a partial frame, a missing file, a
    # directory (read error), identical files, an empty pair.
    w, h = 16, 8
    frame = w * h * 3 // 2
    ref = put("ref.yuv", frames_of(w, h, 5, 1))
    dist = put("dist.yuv", frames_of(w, h, 3, 1, noise=9) + b"\x01" * 7)
    empty = put("empty.yuv", b"")
    args = ["-w", str(w), "-h", str(h), ref, dist, dist, ref, ref, ref, os.path.join(tmp, "nope"),
            ref, ref, tmp, empty, empty]
    compare_formats("8-bit pairs", args, 6)

    # Higher depths and other layouts, both peaks.
    for pix_fmt, chroma, depth in (("yuv422p10le", (2, 1), 10), ("yuv444p12le", (1, 1), 12),
                                   ("yuv420p16le", (2, 2), 16), ("yuv444p", (1, 1), 8)):
        a = put(pix_fmt + "_a", frames_of(15 if chroma[0] == 1 else 14, 6, 3, 2, chroma, depth))
        b = put(pix_fmt + "_b", frames_of(15 if chroma[0] == 1 else 14, 6, 3, 2, chroma, depth,
                                          noise=40))
        for peak in ("full", "scaled"):
            structured = compare_formats(
                "%s peak %s" % (pix_fmt, peak),
                ["--pix-fmt", pix_fmt, "--peak", peak, "-w", "15" if chroma[0] == 1 else "14",
                 "-h", "6", a, b], 1)
            top = (1 << depth) - 1 if peak == "full" else 255 << (depth - 8)
            for pairs in structured:
                check(pairs[0]["format"]["peak"] == top, "%s: peak %s is %d" % (pix_fmt, peak, top))
                check(pairs[0]["format"]["pix_fmt"] == pix_fmt, "%s: pix_fmt named" % pix_fmt)

    # File names that CSV must quote and that are not UTF-8.
    # (A line feed in a name would cut the TSV heading, so it is checked on its own below.)
    odd_names = ["a,b.yuv", 'say "hi".yuv', "tab\there.yuv", "cr\rhere.yuv"]
    paths = [put(n, frames_of(w, h, 2, 3)) for n in odd_names]
    latin1 = os.path.join(tmp.encode(), b"caf\xe9.yuv")
    with open(latin1, "wb") as f:
        f.write(frames_of(w, h, 2, 4))
    args = ["-w", str(w), "-h", str(h)]
    for p in paths:
        args += [p, ref]
    compare_formats("quoted names", args, len(paths))
    # Python's reader takes a bare quote inside an unquoted field as it is, so the quoting
    # itself is checked on the text: fields with a comma, a quote or a CR are quoted, their
    # quotes doubled.
    out, _, _ = run(["--format", "csv"] + args)
    text = out.decode()
    for p in paths:
        quoted = '"%s"' % p.replace('"', '""')
        needs = any(c in p for c in ',"\r\n')
        check((quoted in text) == needs and (needs or ",%s," % p in text),
              "csv: %r quoted as RFC 4180 says" % os.path.basename(p))
    two_lines = put("two\nlines, \"quoted\".yuv", frames_of(w, h, 1, 3))
    out, _, _ = run(["--format", "csv", "-w", str(w), "-h", str(h), two_lines, ref])
    pairs = from_csv(out.decode())
    check(pairs[0]["ref"] == two_lines and len(pairs[0]["frames"]) == 1,
          "csv: a name with a line break, a comma and quotes reads back")
    out, _, _ = run(["--format", "json", "-w", str(w), "-h", str(h), two_lines, ref])
    check(json.loads(out)["pairs"][0]["ref"] == two_lines, "json: a name with a line break")
    out, _, status = run(["--format", "json", "-w", str(w), "-h", str(h), os.fsdecode(latin1),
                          os.fsdecode(latin1)])
    doc = json.loads(out.decode("utf-8"))
    check(os.fsencode(doc["pairs"][0]["ref"]) == latin1,
          "json: a name that is not UTF-8 comes back byte for byte")
    # Byte sequences that look like UTF-8 but are not: overlong forms, a surrogate, a code point
    # above U+10FFFF, a sequence cut short. Each is escaped, and the rest kept as it is.
    for odd in (b"\xc0\xaf", b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xed\xa0\x80",
                b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xe2\x82", b"ok\xe2\x82\xac"):
        name = os.path.join(tmp.encode(), b"n" + odd + b".yuv")
        with open(name, "wb") as f:
            f.write(frames_of(w, h, 1, 4))
        out, _, _ = run(["--format", "json", "-w", str(w), "-h", str(h), os.fsdecode(name), ref])
        try:
            got = os.fsencode(json.loads(out.decode("utf-8"))["pairs"][0]["ref"])
        except ValueError as e:
            got = e
        check(got == name, "json: the name with %r comes back byte for byte: %r" % (odd, got))
    out, _, _ = run(["--format", "csv", "-w", str(w), "-h", str(h), os.fsdecode(latin1), ref])
    check(latin1 in out, "csv: a name that is not UTF-8 is written as its bytes")

    # No frame at all: the averages are null / empty, never nan.
    out, _, _ = run(["--format", "json", "-w", str(w), "-h", str(h), empty, empty])
    check(b"nan" not in out.lower() and b"inf" not in out.lower(), "json: no nan or inf")
    doc = json.loads(out)
    check(doc["pairs"][0]["summary"]["avg_psnr"]["y"] is None, "json: average of no frame is null")

    # Written as the frames are measured: memory does not grow with the number of frames.
    if not EMULATOR:
        few = put("few.yuv", bytes(6 * 2000))
        many = put("many.yuv", bytes(6 * 400000))
        for fmt in ("csv", "json"):
            rss = []
            for path in (few, many):
                child = subprocess.Popen([TOOL, "--format", fmt, "-w2", "-h2", path, path],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, status, usage = os.wait4(child.pid, 0)
                check(status == 0, "%s: %s status" % (fmt, path))
                rss.append(usage.ru_maxrss)
            check(rss[1] - rss[0] < 2048, "%s: peak memory grew from %d to %d KiB with 200 times"
                  " the frames" % (fmt, rss[0], rss[1]))
        check_ssim_table_memory(put)

    # SSIM beside the ratios: planes with blocks, planes too small for one (4:2:0 chroma of an
    # 8 x 8 frame), a pair with no frame, a failed pair.
    # Planes with one side of 8 or more and the other below (6 x 16: luma 6 x 16, chroma 3 x 8).
    for pix_fmt, sw, sh, chroma, depth in (("yuv420p", 32, 16, (2, 2), 8), ("yuv420p", 8, 8, (2, 2), 8),
                                           ("yuv444p10le", 17, 9, (1, 1), 10),
                                           ("yuv420p", 6, 16, (2, 2), 8),
                                           ("yuv420p", 16, 6, (2, 2), 8)):
        a = put("ssim_a_%s_%d" % (pix_fmt, sw), frames_of(sw, sh, 3, 5, chroma, depth))
        b = put("ssim_b_%s_%d" % (pix_fmt, sw), frames_of(sw, sh, 3, 5, chroma, depth, noise=20))
        check_ssim("ssim %s %dx%d" % (pix_fmt, sw, sh),
                   ["--pix-fmt", pix_fmt, "-w", str(sw), "-h", str(sh), a, b, b, b, empty, empty,
                    os.path.join(tmp, "nope"), a])

    check_left_over(put)
    check_offsets(put)
    check_names(tmp)
    check_exact_errors(put)
    check_summary_values(put)

    # --version and the document's version agree.
    out, err, status = run(["--version"])
    check(status == 0 and err == b"" and re.match(rb"^frmcmp \d+\.\d+(\.\d+)?\n$", out),
          "--version: %r" % out)
    version = out.decode().split()[1]
    jout, _, _ = run(["--format", "json", "-w", str(w), "-h", str(h), ref, ref])
    check(json.loads(jout)["frmcmp"] == version, "json: frmcmp is the version")

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    TOOL = sys.argv[1]
    EMULATOR = sys.argv[2:]
    sys.exit(main())
