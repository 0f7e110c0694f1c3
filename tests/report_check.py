#!/usr/bin/env python3
"""The CSV and JSON reports read back by real parsers (Python's csv and json) and checked
against the TSV report of the same pairs: every frame's ratios as the table prints them, the
errors at full precision (each gives back its ratio), the averages, totals, lowest ratios and
the weighted YUV ratio worked out again from the frames, the left-over frames, the failures
with their exact message, and file names that need quoting or are not UTF-8.

usage: report_check.py FRMCMP_TOOL [EMULATOR ...]"""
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


def expected_summary(frames, power, weights):
    """The summary figures worked out again from the frames' errors and ratios."""
    n = len(frames)
    r = 1.0 / n if n else math.inf
    mse_sum = [0.0, 0.0, 0.0]
    for f in frames:
        for p in range(3):
            mse_sum[p] += f["mse"][p]
    total = [99.99 if s < 2.220446049250313e-16 else 10.0 * math.log10(power / (r * s))
             for s in mse_sum]
    weighted = sum(w * s for w, s in zip(weights, mse_sum))
    if weighted < 2.220446049250313e-16:
        yuv = 99.99
    else:
        mse = sum(w * (r * s) for w, s in zip(weights, mse_sum)) / sum(weights)
        yuv = 10.0 * math.log10(power / mse)
    lowest = []
    for p in range(3):
        if not frames:
            lowest.append(None)
            continue
        best = min(range(n), key=lambda k: (frames[k]["psnr"][p], k))
        lowest.append((frames[best]["psnr"][p], best + 1))
    return total, yuv, lowest


WEIGHTS = {"yuv420": (4, 1, 1), "yuv422": (2, 1, 1), "yuv444": (1, 1, 1)}


def chroma_of(pix_fmt):
    return pix_fmt[:6]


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
    for p in range(3):
        check(same_number(tsv["avg"][p], s["avg"][p]), what + ": avg plane %d" % p)
        check(same_number(tsv["total"][p], s["total"][p]), what + ": total plane %d" % p)
    total, yuv, lowest = expected_summary(pair["frames"], power, WEIGHTS[chroma_of(fmt["pix_fmt"])])
    check([ratio_text(t) for t in total] == tsv["total"], what + ": totals from the errors")
    check(ratio_text(yuv) == ratio_text(s["yuv"]), what + ": weighted YUV ratio %r, expected %r"
          % (s["yuv"], yuv))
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


def main():
    tmp = tempfile.mkdtemp(prefix="frmcmp-report-")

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

    # SSIM beside the ratios: planes with blocks, planes too small for one (4:2:0 chroma of an
    # 8 x 8 frame), a pair with no frame, a failed pair.
    for pix_fmt, sw, sh, chroma, depth in (("yuv420p", 32, 16, (2, 2), 8), ("yuv420p", 8, 8, (2, 2), 8),
                                           ("yuv444p10le", 17, 9, (1, 1), 10)):
        a = put("ssim_a_%s_%d" % (pix_fmt, sw), frames_of(sw, sh, 3, 5, chroma, depth))
        b = put("ssim_b_%s_%d" % (pix_fmt, sw), frames_of(sw, sh, 3, 5, chroma, depth, noise=20))
        check_ssim("ssim %s %dx%d" % (pix_fmt, sw, sh),
                   ["--pix-fmt", pix_fmt, "-w", str(sw), "-h", str(sh), a, b, b, b, empty, empty,
                    os.path.join(tmp, "nope"), a])

    check_left_over(put)
    check_offsets(put)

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
