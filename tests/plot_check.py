#!/usr/bin/env python3
"""frmcmp-plot end to end, on reports generated here (and one that frmcmp itself writes).

svg:    the chart parses as XML; every drawn point maps back, through the chart's own axis
        ticks, to its frame number and ratio (or SSIM) in the report; hover titles, legend, the
        colour-blind-safe line styles; TSV, CSV and JSON reports draw the same chart; memory
        follows the frames, not the text; --help and --version; messages and exit status of
        every failure.
render: rsvg-convert draws the chart, and pixels are checked where a line must be and
        where none may be. Exits 77 (skipped) when rsvg-convert is not installed.

usage: plot_check.py svg|render PLOT_TOOL FRMCMP_TOOL [--failing-fclose SHIM] [EMULATOR ...]
SHIM is a library whose fclose() fails on standard output, given where it can be preloaded."""
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"
HELP = (b"frmcmp-plot - chart per-frame SNR of frmcmp reports as SVG\n"
        b"usage: frmcmp-plot [report.txt ..] > chart.svg\n"
        b"  reads standard input when no report is given, or for \"-\"\n"
        b"  e.g. frmcmp -w 352 -h 288 ref.420 trg.420 | frmcmp-plot > snr.svg\n")
PLOT_LEFT, PLOT_WIDTH = 72, 852
IDENTICAL = 99.99
CSV_COLUMNS = ("kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr,"
               "frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,psnr_yuv,"
               "min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr,longer,"
               "extra_frames,partial_ref,partial_trg,error").split(",")
SSIM_FRAME_COLUMNS = ["ssim_y", "ssim_cb", "ssim_cr", "ssim_all"]
SSIM_SUMMARY_COLUMNS = ["avg_ssim_y", "avg_ssim_cb", "avg_ssim_cr", "avg_ssim_all"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run_plot(args, stdin=b"", stdout=subprocess.PIPE, env=None):
    p = subprocess.run(EMULATOR + [PLOT] + args, input=stdin, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=120, env=env)
    return p.returncode, p.stdout or b"", p.stderr


def frame_lines(rows):
    return "".join("%5d\t%.4f\t%.4f\t%.4f\n" % (i + 1, *row) for i, row in enumerate(rows))


def block(heading, rows, avg=None, total="total\t44.0000\t45.0000\t46.0000"):
    """One pair's block as frmcmp writes it; rows are (y, cb, cr) per frame."""
    if avg is None:
        avg = "avg\t%.4f\t%.4f\t%.4f" % tuple(
            sum(r[p] for r in rows) / len(rows) for p in range(3)) if rows else "avg\t-nan\t-nan\t-nan"
    return ("SNR(%s)\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n%s----\n%s\n%s\n----\n\n"
            % (heading, frame_lines(rows), avg, total))


def ssim_block(heading, ssim_rows):
    """A pair's SSIM table; ssim_rows are (y, cb, cr, all) per frame, None where there is none."""
    def text(v):
        return "none" if v is None else "%.6f" % v
    lines = "".join("%5d\t%s\t%s\t%s\t%s\t%s\n" % (i + 1, *map(text, r), "none" if r[3] is None else "%.4f" % 20)
                    for i, r in enumerate(ssim_rows))
    return ("SSIM(%s)\nfrm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n----\n%s----\n"
            "avg\t0.950000\tnone\t0.950000\t0.950000\t13.0103\n----\n\n" % (heading, lines))


def csv_field(value):
    """RFC 4180: quoted when it holds a comma, a double quote, CR or LF."""
    value = "" if value is None else str(value)
    return '"%s"' % value.replace('"', '""') if any(c in value for c in ',"\r\n') else value


def csv_report(pairs, ssim=False):
    """The CSV report of pairs (ref, trg, rows, ssim_rows) as frmcmp writes it."""
    columns = list(CSV_COLUMNS)
    if ssim:
        columns[14:14] = SSIM_FRAME_COLUMNS
        columns[columns.index("longer"):columns.index("longer")] = SSIM_SUMMARY_COLUMNS
    out = [",".join(columns)]
    for ref, trg, rows, ssim_rows in pairs:
        common = {"ref": ref, "trg": trg, "width": 8, "height": 8, "pix_fmt": "yuv420p", "peak": 255}
        for i, row in enumerate(rows):
            fields = dict(common, kind="frame", frame=i + 1, psnr_y="%.4f" % row[0], psnr_cb="%.4f" % row[1],
                          psnr_cr="%.4f" % row[2], mse_y="%.17g" % 1.5, mse_cb="%.17g" % 0.1, mse_cr="0")
            if ssim:
                fields.update({k: None if v is None else "%.6f" % v for k, v in zip(SSIM_FRAME_COLUMNS, ssim_rows[i])})
            out.append(",".join(csv_field(fields.get(c)) for c in columns))
        avg = {"avg_psnr_" + k: "%.4f" % (sum(r[p] for r in rows) / len(rows)) if rows else None
               for p, k in enumerate(("y", "cb", "cr"))}
        fields = dict(common, kind="summary", frames=len(rows), total_psnr_y="44.0000", total_psnr_cb="45.0000",
                      total_psnr_cr="46.0000", psnr_yuv="44.5000", longer="neither", extra_frames=0,
                      partial_ref="no", partial_trg="no", **avg)
        if ssim:
            fields.update(zip(SSIM_SUMMARY_COLUMNS, ("0.950000", None, "0.950000", "0.950000")))
        out.append(",".join(csv_field(fields.get(c)) for c in columns))
    return "\n".join(out) + "\n"


def json_report(pairs, ssim=False):
    """The JSON report of pairs (ref, trg, rows, ssim_rows), names as bytes or text."""
    def name(n):
        return os.fsdecode(n) if isinstance(n, bytes) else n
    doc = {"frmcmp": "1.1", "pairs": []}
    for ref, trg, rows, ssim_rows in pairs:
        frames = []
        for i, row in enumerate(rows):
            frame = {"n": i + 1, "psnr": dict(zip(("y", "cb", "cr"), row)), "mse": {"y": 1.5, "cb": 0.1, "cr": 0}}
            if ssim:
                frame["ssim"] = dict(zip(("y", "cb", "cr", "all"), ssim_rows[i]))
            frames.append(frame)
        summary = {"frames": len(rows),
                   "avg_psnr": {k: round(sum(r[p] for r in rows) / len(rows), 4) if rows else None
                                for p, k in enumerate(("y", "cb", "cr"))},
                   "total_psnr": {"y": 44.0, "cb": 45.0, "cr": 46.0}, "psnr_yuv": 44.5,
                   "min_psnr": {k: {"psnr": 40.0, "n": 1} if rows else None for k in ("y", "cb", "cr")},
                   "left_over": {"longer": "neither", "frames": 0, "partial_ref": False, "partial_trg": False}}
        if ssim:
            summary["avg_ssim"] = {"y": 0.95, "cb": None, "cr": 0.95, "all": 0.95}
        doc["pairs"].append({"ref": name(ref), "trg": name(trg), "format": {"width": 8, "height": 8,
                             "pix_fmt": "yuv420p", "peak": 255}, "frames": frames, "summary": summary,
                             "error": None})
    return json.dumps(doc, indent=1)


def random_rows(n, seed, identical_every=0):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        row = [round(rng.uniform(30, 50), 4), round(rng.uniform(35, 45), 4), round(rng.uniform(20, 60), 4)]
        if identical_every and i % identical_every == identical_every - 1:
            row[2] = IDENTICAL
        rows.append(tuple(row))
    return rows


class Panel:
    """One panel of a chart, with the maps from its coordinates back to frames and ratios."""

    def __init__(self, g):
        ticks = [(float(t.find(SVG + "line").get("y1")), float(t.find(SVG + "text").text))
                 for t in g.findall(SVG + "g[@class='ytick']")]
        (self.y0, self.v0), (self.y1, self.v1) = ticks[0], ticks[-1]
        self.yticks = [v for _, v in ticks]
        self.xticks = [(float(t.find(SVG + "line").get("x1")), int(t.find(SVG + "text").text))
                       for t in g.findall(SVG + "g[@class='xtick']")]
        level = g.find(SVG + "g[@class='identical']/" + SVG + "line")
        self.identical_y = None if level is None else float(level.get("y1"))  # none for SSIM
        self.lines = {}    # pair number: [(x, y)] in drawing order, of all its pieces
        self.pieces = {}   # pair number: polylines drawn (a gap starts another)
        self.styles = {}   # pair number: (stroke, dash)
        self.markers = {}  # pair number: [(x, y)]
        for e in g.iter(SVG + "polyline"):
            n = int(e.get("class").split("-")[1])
            self.lines.setdefault(n, []).extend(tuple(map(float, p.split(","))) for p in e.get("points").split())
            self.pieces[n] = self.pieces.get(n, 0) + 1
            self.styles[n] = (e.get("stroke"), e.get("stroke-dasharray"))
        self.rings = {}    # pair number: [(x, y)] of the marks of identical frames
        for e in g.findall(SVG + "g"):
            if (e.get("class") or "").startswith("identical-pair-"):
                n = int(e.get("class").split("-")[2])
                self.rings[n] = [(float(c.get("cx")), float(c.get("cy"))) for c in e]
            if (e.get("class") or "").startswith("pair-"):
                n = int(e.get("class").split("-")[1])
                self.markers[n] = [(float(c.get("cx")), float(c.get("cy"))) for c in e]

    def ratio(self, y):
        """The ratio at y, or IDENTICAL on the identical level."""
        if self.identical_y is not None and abs(y - self.identical_y) < 0.01:
            return IDENTICAL
        return self.v0 + (y - self.y0) * (self.v1 - self.v0) / (self.y1 - self.y0)

    def y_of(self, ratio):
        if ratio == IDENTICAL:
            return self.identical_y
        return self.y0 + (ratio - self.v0) * (self.y1 - self.y0) / (self.v1 - self.v0)

    def dB_per_unit(self):
        return abs((self.v1 - self.v0) / (self.y1 - self.y0))

    def frame(self, x):
        """The frame at x, from the first and last frame ticks (a one-frame chart has one)."""
        (x0, f0), (x1, f1) = self.xticks[0], self.xticks[-1]
        return f0 if x1 == x0 else f0 + (x - x0) * (f1 - f0) / (x1 - x0)

    def x_of(self, frame):
        (x0, f0), (x1, f1) = self.xticks[0], self.xticks[-1]
        return x0 if x1 == x0 else x0 + (frame - f0) * (x1 - x0) / (f1 - f0)


def chart(svg):
    root = ET.fromstring(svg)
    panels = [Panel(g) for g in root.iter(SVG + "g") if g.get("class") == "panel"]
    titles = [r.find(SVG + "title").text for r in root.iter(SVG + "rect")
              if r.find(SVG + "title") is not None]
    legend = ["".join(t.itertext()) for g in root.iter(SVG + "g") if g.get("class") == "entry"
              for t in g.iter(SVG + "text")]
    return panels, titles, legend


def plot_ok(what, args, stdin=b""):
    """Runs the plotter expecting a chart; returns (panels, titles, legend) or None."""
    status, out, err = run_plot(args, stdin)
    if not check(status == 0 and err == b"", f"{what}: status {status}, stderr {err!r}"):
        return None
    try:
        return chart(out)
    except ET.ParseError as e:
        check(False, f"{what}: the SVG is not well-formed XML: {e}")
        return None


def check_ssim_maps_back(what, panels, ssim_rows, pair=1):
    """Every drawn point of the pair in the four SSIM panels lies on its frame and SSIM; frames
    without SSIM have no point."""
    for k, panel in enumerate(panels[3:7]):
        wanted = [(i + 1, r[k]) for i, r in enumerate(ssim_rows) if r[k] is not None]
        points = sorted(set(panel.lines.get(pair, []) + panel.markers.get(pair, [])))
        if not check(len(points) == len(wanted), f"{what}: SSIM panel {k}: {len(points)} points for {len(wanted)}"):
            continue
        tolerance = 0.06 * panel.dB_per_unit()
        for (x, y), (frame, value) in zip(points, wanted):
            check(abs(panel.frame(x) - frame) < 0.01 and abs(panel.ratio(y) - value) <= tolerance,
                  f"{what}: SSIM panel {k}: frame {frame} {value} drawn at frame {panel.frame(x)}, {panel.ratio(y)}")
        check(panel.yticks[-1] <= 1.0, f"{what}: SSIM panel {k} goes past 1: {panel.yticks}")


def check_points_map_back(what, panels, rows):
    """Every drawn point of pair 1 lies on its frame and ratio, one point per frame, and each
    identical frame is marked with a ring."""
    for p, panel in enumerate(panels[:3]):
        identical = [(round(panel.x_of(i + 1), 1), panel.identical_y) for i, r in enumerate(rows) if r[p] == IDENTICAL]
        rings = panel.rings.get(1, [])
        check(len(rings) == len(identical) and all(abs(a[0] - b[0]) < 0.15 and a[1] == b[1] for a, b in zip(rings, identical)),
              f"{what}: panel {p}: rings {rings} for {identical}")
        points = panel.lines.get(1) or panel.markers.get(1)
        if not check(points is not None and len(points) == len(rows),
                     f"{what}: panel {p} draws {points and len(points)} points for {len(rows)} frames"):
            continue
        tolerance = 0.06 * panel.dB_per_unit()  # coordinates carry one decimal
        for i, (x, y) in enumerate(points):
            check(abs(panel.frame(x) - (i + 1)) < 0.01, f"{what}: panel {p} point {i} at frame {panel.frame(x)}")
            want, got = rows[i][p], panel.ratio(y)
            if want == IDENTICAL:
                check(got == IDENTICAL, f"{what}: panel {p} frame {i + 1}: identical drawn as {got}")
            else:
                check(got != IDENTICAL and abs(got - want) <= tolerance,
                      f"{what}: panel {p} frame {i + 1}: {want} drawn as {got}")


def test_svg(tmp):
    # The drawn points and the hover titles give back the report's numbers.
    rows = random_rows(40, 1, identical_every=7)
    result = plot_ok("40 frames", [], block("a.yuv, b.yuv", rows).encode())
    if result:
        panels, titles, legend = result
        check(len(panels) == 3, "three panels")
        check_points_map_back("40 frames", panels, rows)
        check(len(titles) == 40, f"one hover title per frame, got {len(titles)}")
        for i, t in enumerate(titles[:40]):
            shown = ["identical" if v == IDENTICAL else "%.4f" % v for v in rows[i]]
            check(t == "frame %d\n1: Y %s Cb %s Cr %s" % (i + 1, *shown), f"title {i}: {t!r}")
        check(legend[0] == "1  SNR(a.yuv, b.yuv)", f"legend heading {legend[0]!r}")
        for p, panel in enumerate(panels):
            values = [r[p] for r in rows if r[p] != IDENTICAL]
            check(panel.yticks[0] <= min(values) and panel.yticks[-1] >= max(values)
                  and panel.yticks[-1] - panel.yticks[0] < 3 * (max(values) - min(values)),
                  f"panel {p}: axis {panel.yticks} for {min(values)}..{max(values)}")

    # A long line keeps the lowest and highest frame of every pixel column.
    n = 20000
    rng = random.Random(2)
    rows = [(round(rng.uniform(40, 45), 4),) * 3 for _ in range(n)]
    rows[12344] = (10.0, 10.0, 10.0)
    rows[777] = (60.0, 60.0, 60.0)
    result = plot_ok("20000 frames", [], block("a, b", rows).encode())
    if result:
        panels, titles, _ = result
        by_column = {}
        for f in range(n):
            by_column.setdefault(f * PLOT_WIDTH // n, []).append(f)
        for p, panel in enumerate(panels):
            points = panel.lines[1]
            check(len(points) <= 2 * PLOT_WIDTH, f"20000 frames: {len(points)} points")
            tolerance = 0.06 * panel.dB_per_unit()
            for x, y in points:
                column = int(x - PLOT_LEFT)
                frames = by_column.get(column, [])
                check(any(abs(rows[f][p] - panel.ratio(y)) <= tolerance for f in frames),
                      f"20000 frames: point {x},{y} is no frame of its column")
                if failures:
                    break
            low = max(points, key=lambda q: q[1])
            high = min(points, key=lambda q: q[1])
            check(abs(panel.ratio(low[1]) - 10.0) <= tolerance and int(low[0] - PLOT_LEFT) == 12344 * PLOT_WIDTH // n,
                  f"20000 frames: lowest point {low}")
            check(abs(panel.ratio(high[1]) - 60.0) <= tolerance and int(high[0] - PLOT_LEFT) == 777 * PLOT_WIDTH // n,
                  f"20000 frames: highest point {high}")
        column = 12344 * PLOT_WIDTH // n
        check(len(titles) == PLOT_WIDTH and "Y: lowest 10.0000 at 12345, highest" in titles[column],
              f"20000 frames: hover title of the bad frame's column: {titles[column]!r}")

    # One frame: a marker, not an invisible one-point line.
    rows = [(41.5, 42.5, 43.5)]
    result = plot_ok("one frame", [], block("a, b", rows).encode())
    if result:
        panels, titles, _ = result
        check(all(1 not in panel.lines for panel in panels), "one frame: no polyline")
        check_points_map_back("one frame", panels, rows)
        check([t[1] for t in panels[0].xticks] == [1], f"one frame: x ticks {panels[0].xticks}")

    # NaN averages of a pair without frames, as glibc and as MinGW and aarch64 print them.
    for nan in ("-nan", "nan"):
        empty = block("e, f", [], avg="avg\t%s\t%s\t%s" % (nan, nan, nan), total="total\t99.9900\t99.9900\t99.9900")
        result = plot_ok(nan, [], (empty + block("a, b", random_rows(5, 3))).encode())
        if result:
            panels, _, legend = result
            check(legend[:2] == ["1  SNR(e, f)", "no frames compared"], f"{nan}: legend {legend[:2]}")
            check(all(1 not in p.lines and 2 in p.lines for p in panels), f"{nan}: lines")

    # 99.99 everywhere: every point on the identical level, the legend says so.
    rows = [(IDENTICAL,) * 3] * 10
    result = plot_ok("identical", [], block("a, a", rows, avg="avg\t99.9900\t99.9900\t99.9900",
                                            total="total\t99.9900\t99.9900\t99.9900").encode())
    if result:
        panels, _, legend = result
        check_points_map_back("identical", panels, rows)
        check(legend[1] == "10 frames, avg identical / identical / identical, total identical / "
                           "identical / identical dB (Y / Cb / Cr)", f"identical: legend {legend[1]!r}")

    # Many pairs: each keeps its colour and dash pattern in every panel, and no two share both.
    report = "".join(block("ref.yuv, q%d.yuv" % i, random_rows(30, 10 + i)) for i in range(12))
    result = plot_ok("12 pairs", [], report.encode())
    if result:
        panels, _, legend = result
        styles = [panels[0].styles.get(i) for i in range(1, 13)]
        check(all(p.styles == panels[0].styles for p in panels), "12 pairs: styles differ between panels")
        check(len(set(styles)) == 12, f"12 pairs: styles {styles}")
        check(len({s[0] for s in styles[:7]}) == 7, "12 pairs: the first 7 colours differ")
        check(legend[0::2] == ["%d  SNR(ref.yuv, q%d.yuv)" % (i + 1, i) for i in range(12)], "12 pairs: legend")

    # CRLF, as an editor on Windows saves a report, draws the same chart as LF.
    report = block("a.yuv, b.yuv", random_rows(20, 4)) + block("a.yuv, c.yuv", random_rows(25, 5))
    lf = run_plot([], report.encode())
    crlf = run_plot([], report.replace("\n", "\r\n").encode())
    check(lf[0] == 0 and lf == crlf, "CRLF: a different chart")

    # File names: XML metacharacters and bytes that are not UTF-8 give well-formed XML that
    # shows them.
    heading = b"<a&b>\"'\xff\xc3(.yuv, caf\xc3\xa9 \xf0\x9f\x8e\xac\xe0\x82\x80.yuv"
    report = b"SNR(" + heading + b")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n    1\t40.0000\t41.0000\t42.0000\n" \
             b"----\navg\t40.0000\t41.0000\t42.0000\ntotal\t40.0000\t41.0000\t42.0000\n----\n\n"
    result = plot_ok("file names", [], report)
    if result:
        check(result[2][0] == "1  SNR(<a&b>\"'\\xFF\\xC3(.yuv, café 🎬\\xE0\\x82\\x80.yuv)",
              f"file names: {result[2][0]!r}")

    # No pair at all (frmcmp could open none of its files): a chart that says so.
    result = plot_ok("no pair", [], b"\n\n")
    if result:
        check(result[2] == [] and all(not p.lines for p in result[0]), f"no pair: {result[2]}")
    status, out, _ = run_plot([], b"")
    check(status == 0 and b">no pair in the input</text>" in out, "no pair: the chart does not say so")

    # Several reports, files and standard input, in the order given.
    paths = []
    for i in range(2):
        paths.append(os.path.join(tmp, "r%d.txt" % i))
        with open(paths[-1], "w") as f:
            f.write(block("f%d, g" % i, random_rows(3, i)))
    result = plot_ok("several reports", [paths[0], "-", paths[1]], block("stdin, g", random_rows(3, 9)).encode())
    if result:
        check(result[2][0::2] == ["1  SNR(f0, g)", "2  SNR(stdin, g)", "3  SNR(f1, g)"], f"order {result[2]}")

    test_formats(tmp)
    test_json_utf8()
    test_streaming()

    # A real report: frmcmp on generated 8 x 8 frames, piped into the plotter.
    size = 8 * 8 * 3 // 2
    ref = bytes((i * 7 + k) & 0xFF for k in range(5) for i in range(size))
    trg = bytes((b + (i % 3 if k != 2 else 0)) & 0xFF for k in range(5) for i, b in enumerate(ref[k * size:(k + 1) * size]))
    for name, data in (("ref.yuv", ref), ("trg.yuv", trg), ("empty.yuv", b"")):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
    frmcmp = subprocess.run(EMULATOR + [FRMCMP, "-w", "8", "-h", "8", "ref.yuv", "trg.yuv", "ref.yuv", "empty.yuv"],
                            cwd=tmp, capture_output=True, timeout=60)
    lines = frmcmp.stdout.decode().splitlines()
    rows = [tuple(float(v) for v in line.split("\t")[1:]) for line in lines[3:8]]
    result = plot_ok("frmcmp's report", [], frmcmp.stdout)
    if check(len(rows) == 5 and rows[2] == (IDENTICAL,) * 3, f"frmcmp's report: {lines}") and result:
        check_points_map_back("frmcmp's report", result[0], rows)

    # frmcmp's own reports in its three formats, with and without SSIM, at 10 bits, with a
    # pair that fails and one without frames (no total in CSV and JSON): the same chart from
    # each, with SSIM panels exactly when asked for.
    size10 = 16 * 16 * 2 * 2
    for name, data in (("ref10.yuv", bytes((i * 5) & 0xFF if i % 2 == 0 else (i // 2) & 3
                                           for i in range(3 * size10))),
                       ("trg10.yuv", bytes((i * 5 + (i % 7 == 0)) & 0xFF if i % 2 == 0
                                           else (i // 2) & 3 for i in range(3 * size10)))):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
    # Reports with pooled values and APSNR (--metric, --aom-ctc) are read and drawn the same.
    plain_chart = None
    for ssim in ([], ["--ssim"], ["--metric", "psnr"], ["--aom-ctc", "v6.0", "--metric", "ssim"]):
        charts = {}
        for fmt in ("tsv", "csv", "json"):
            report = subprocess.run(EMULATOR + [FRMCMP, "--format", fmt, "--pix-fmt", "yuv444p10le",
                                                "-w", "16", "-h", "16", *ssim, "ref10.yuv", "trg10.yuv",
                                                "missing.yuv", "ref10.yuv", "ref10.yuv", "ref10.yuv",
                                                "ref10.yuv", "empty.yuv"],
                                    cwd=tmp, capture_output=True, timeout=60)
            status, out, err = run_plot([], report.stdout)
            check(status == 0 and err == b"", f"frmcmp's {fmt} report {ssim}: {status} {err!r}")
            charts[fmt] = out
        check(charts["tsv"] == charts["csv"] == charts["json"],
              f"frmcmp's TSV, CSV and JSON reports {ssim} give the same chart")
        check((b"SSIM" in charts["tsv"]) == ("--ssim" in ssim or "ssim" in ssim),
              f"SSIM panels only with --ssim {ssim}")
        if not ssim:
            plain_chart = charts["tsv"]
        if ssim == ["--metric", "psnr"]:
            check(charts["tsv"] == plain_chart, "--metric psnr draws the plain chart")

    # Failures: a message naming the file and line, status 1 and not a byte of SVG.
    good = block("a, b", random_rows(3, 6))
    bad_reports = [
        ("start", "frmcmp: 2 pairs\n" + good, "error - (standard input):1: expected a pair heading \"SNR(ref, trg)\"\n"),
        ("middle", good + good.replace("    2\t", "    2 "), "error - (standard input):16: expected a frame line or \"----\"\n"),
        ("end", good + good[:good.index("avg")], "error - (standard input):18: the report ends inside a pair\n"),
        ("end, cut in a line", good + good[:good.index("avg") + 6], "error - (standard input):19: expected the \"avg\" line\n"),
    ]
    for what, text, message in bad_reports:
        for crlf in (False, True):
            data = text.replace("\n", "\r\n") if crlf else text
            status, out, err = run_plot([], data.encode())
            check((status, out, err.decode()) == (1, b"", message),
                  f"malformed at the {what}{' (CRLF)' if crlf else ''}: {status} {out[:40]!r} {err!r}")

    bad = os.path.join(tmp, "bad.txt")
    with open(bad, "w") as f:
        f.write(good + "hello\n")
    missing = os.path.join(tmp, "missing.txt")
    status, out, err = run_plot([paths[0], missing, bad, tmp])
    check((status, out) == (1, b"") and err.decode() == (
        f"error - failed on _open({missing})\nerror - {bad}:12: expected a pair heading \"SNR(ref, trg)\"\n"
        f"error - failed on _read({tmp})\n"), f"files: {status} {err!r}")

    for option in ("-x", "--helps", "--version=1", "-h"):
        status, out, err = run_plot([option, paths[0]])
        check((status, out, err) == (1, b"", b"error - unknown option '%s' is specified\n" % option.encode() + HELP),
              f"option {option}: {status} {err!r}")
    status, out, err = run_plot(["--", "-"], good.encode())
    check(status == 0 and out.startswith(b"<?xml"), "-- ends the options")

    # --help and --version answer on standard output with status 0, whatever follows; the first
    # option decides; after "--" they are file names.
    status, out, err = run_plot(["--help", "-x", missing])
    check((status, out, err) == (0, HELP, b""), f"--help: {status} {out!r} {err!r}")
    status, out, err = run_plot([paths[0], "--version", "--help"])
    check(status == 0 and err == b"" and re.fullmatch(rb"frmcmp-plot \d+(\.\d+)+\n", out), f"--version: {status} {out!r}")
    status, out, err = run_plot(["-x", "--help"])
    check((status, out) == (1, b"") and err.startswith(b"error - unknown option '-x'"), f"-x --help: {status} {err!r}")
    status, out, err = run_plot(["--", "--help"])
    check((status, out, err) == (1, b"", b"error - failed on _open(--help)\n"), f"-- --help: {status} {err!r}")
    if os.path.exists("/dev/full"):
        for option in ("--help", "--version"):
            with open("/dev/full", "wb") as full:
                status, _, err = run_plot([option], stdout=full)
            check((status, err) == (1, b"error - failed on writing to standard output\n"), f"{option} > /dev/full: {status} {err!r}")

    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            status, _, err = run_plot([paths[0]], stdout=full)
        check((status, err) == (1, b"error - failed on writing to standard output\n"), f"/dev/full: {status} {err!r}")

    # A chart that the file system refuses only when standard output is closed (NFS, quotas).
    if FAILING_FCLOSE:
        env = dict(os.environ, LD_PRELOAD=FAILING_FCLOSE,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        status, out, err = run_plot([paths[0]], env=env)
        check((status, err) == (1, b"error - failed on writing to standard output\n") and out.endswith(b"</svg>\n"),
              f"close fails: {status} {err!r}")
    else:
        print("skipped: a failing fclose(), as no shim can be preloaded into this build")

    check_man_page_markers()
    check_identical_key()


def test_formats(tmp):
    """TSV, CSV and JSON reports of the same pairs draw the same chart."""
    names = [(b"ref.yuv", b'q,"1"\xff.yuv'), (b"ref.yuv", "caf\u00e9\n.yuv".encode()), (b"a.yuv", b"empty.yuv")]
    rows = [random_rows(40, 21, identical_every=9), random_rows(25, 22), []]
    rng = random.Random(23)
    ssim_rows = [[(round(rng.uniform(0.9, 1), 6), None, round(rng.uniform(0.95, 1), 6),
                   None if i in (3, 4) else round(rng.uniform(0.9, 1), 6)) for i in range(len(r))] for r in rows]
    pairs = [(ref, trg, r, q) for (ref, trg), r, q in zip(names, rows, ssim_rows)]
    for ssim in (False, True):
        tsv = ""
        for ref, trg, r, q in pairs[::2]:  # a line feed in a name breaks a TSV report
            heading = os.fsdecode(ref) + ", " + os.fsdecode(trg)
            tsv += block(heading, r) + (ssim_block(heading, q) if ssim else "")
        texts = {"tsv": tsv.encode("utf-8", "surrogateescape"),
                 "csv": csv_report([(os.fsdecode(a), os.fsdecode(b), r, q) for a, b, r, q in pairs[::2]],
                                   ssim).encode("utf-8", "surrogateescape"),
                 "json": json_report(pairs[::2], ssim).encode()}
        charts = {kind: run_plot([], text) for kind, text in texts.items()}
        what = "formats with SSIM" if ssim else "formats"
        check(all(c[0] == 0 and c[2] == b"" for c in charts.values()), f"{what}: {[c[2] for c in charts.values()]}")
        check(charts["csv"][1] == charts["tsv"][1] and charts["json"][1] == charts["tsv"][1],
              f"{what}: the charts differ")
        result = plot_ok(what, [], texts["json"])
        if result:
            panels, _, legend = result
            check(len(panels) == (7 if ssim else 3), f"{what}: {len(panels)} panels")
            check_points_map_back(what, panels, rows[0])
            check(legend[0] == "1  SNR(ref.yuv, q,\"1\"\\xFF.yuv)", f"{what}: legend {legend[0]!r}")
            if ssim:
                check_ssim_maps_back(what, panels, ssim_rows[0])
                check(panels[4].pieces.get(1) is None and panels[6].pieces.get(1) == 2,
                      f"{what}: pieces {panels[4].pieces} {panels[6].pieces}")

    # Names with a line break come through CSV and JSON.
    for kind, text in (("csv", csv_report([(os.fsdecode(a), os.fsdecode(b), r, q) for a, b, r, q in pairs]).encode(
                            "utf-8", "surrogateescape")), ("json", json_report(pairs).encode())):
        result = plot_ok(kind + ": line break in a name", [], text)
        if result:
            check(result[2][2] == "2  SNR(ref.yuv, caf\u00e9\\x0A.yuv)", f"{kind}: legend {result[2][2]!r}")

    # Errors name the file and the line; a file at fault among good ones leaves no half chart.
    csv_text = csv_report([(os.fsdecode(a), os.fsdecode(b), r, q) for a, b, r, q in pairs[::2]])
    json_text = json_report(pairs[::2])
    bad_csv = csv_text.replace(",%.4f," % rows[0][5][0], ",%.3f," % rows[0][5][0], 1)
    bad_json = json_text.replace('"mse": {', '"mse_y": "x",\n"mse": {', 7)
    cut_json = json_text[:json_text.index('"summary"')]
    line_of = lambda text, needle: text[:text.index(needle)].count("\n") + 1
    cases = [
        ("csv", bad_csv, f"7: psnr_y: expected a ratio in dB with four decimals"),
        ("json", bad_json, f"{line_of(bad_json, 'mse_y') + 0}: unexpected member \"mse_y\" in a frame object"),
        ("json", cut_json, f"{cut_json.count(chr(10)) + 1}: the report ends inside a pair"),
    ]
    for kind, text, reason in cases:
        status, out, err = run_plot([], text.encode("utf-8", "surrogateescape"))
        check((status, out, err) == (1, b"", b"error - (standard input):" + reason.encode() + b"\n"),
              f"{kind} error: {status} {out[:40]!r} {err!r}")
    files = []
    for kind, text in (("tsv", block("a, b", rows[1])), ("csv", bad_csv), ("json", json_text)):
        files.append(os.path.join(tmp, "report." + kind))
        with open(files[-1], "w", errors="surrogateescape") as f:
            f.write(text)
    status, out, err = run_plot(files)
    check((status, out, err) == (1, b"", b"error - %s:7: psnr_y: expected a ratio in dB with four decimals\n"
                                 % files[1].encode()), f"files of every format: {status} {err!r}")


def test_json_utf8():
    """Raw bytes in a JSON string are read when they are UTF-8 and refused when not, as Python's
    own decoder decides, on random names built around the edges of each sequence length."""
    rng = random.Random(31)
    firsts = [0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF]
    seconds = [0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0]
    for k in range(150):
        name = b"n"
        for _ in range(rng.randint(1, 3)):
            name += bytes([rng.choice(firsts)] + [rng.choice(seconds) for _ in range(rng.randint(0, 3))])
        name = name.replace(b'"', b"").replace(b"\\", b"")
        text = json_report([("REF", "b.yuv", [(40.0, 41.0, 42.0)], None)]).encode()
        text = text.replace(b'"REF"', b'"' + name + b'"')
        try:
            name.decode("utf-8")
            utf8 = True
        except UnicodeDecodeError:
            utf8 = False
        status, out, err = run_plot([], text)
        line = text[:text.index(name)].count(b"\n") + 1
        want = (0, b"") if utf8 else (1, b"error - (standard input):%d: a string that is not UTF-8\n" % line)
        if not check((status, err) == want, f"json name {name!r}: {status} {err!r}, expected {want}"):
            break


def peak_memory(args, chunks):
    """Exit status and peak resident memory (KiB) of the plotter fed chunks on standard input."""
    child = subprocess.Popen(EMULATOR + [PLOT] + args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    for chunk in chunks:
        child.stdin.write(chunk)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def test_streaming():
    """A report is read as it comes: memory follows the frames kept, not the bytes of text,
    which are 64 MB here for a few hundred kilobytes of frames."""
    frames, padding = 21000, " " * 3000
    def json_chunks():
        yield b'{"frmcmp": "1.1", "pairs": [{"ref": "a", "trg": "b", "format": {"width": 8, "height": 8, ' \
              b'"pix_fmt": "yuv420p", "peak": 255}, "frames": ['
        frame = ', "psnr": {"y": 40.0, "cb": 41.0, "cr": 42.0},%s"mse": {"y": 1, "cb": 1, "cr": 1}}' % padding
        for i in range(frames):
            yield ((", " if i else "") + '{"n": %d' % (i + 1) + frame).encode()
        yield (b'], "summary": {"frames": %d, "avg_psnr": {"y": 40, "cb": 41, "cr": 42}, "total_psnr": {"y": 40, '
               b'"cb": 41, "cr": 42}, "psnr_yuv": 40.5, "min_psnr": null, "left_over": {"longer": "neither", '
               b'"frames": 0, "partial_ref": false, "partial_trg": false}}, "error": null}]}' % frames)
    def csv_chunks():
        yield (",".join(CSV_COLUMNS) + "\n").encode()
        names = "%s.yuv,%s.yuv,8,8,yuv420p,255," % ("r" * 1500, "t" * 1500)
        for i in range(frames):
            yield ("frame," + names + "%d,40.0000,41.0000,42.0000,1,1,1%s\n" % (i + 1, "," * 19)).encode()
        yield ("summary," + names + ",,,,,,,%d,,,,40.0000,41.0000,42.0000,40.5000,,,,,,,neither,0,no,no,\n"
               % frames).encode()
    def tsv_chunks():
        for _ in range(64):
            yield b"\n" * (1 << 20)
        yield block("a, b", [(40.0, 41.0, 42.0)] * frames).encode()
    _, small = peak_memory([], [block("a, b", [(40.0, 41.0, 42.0)]).encode()])
    for kind, chunks in (("json", json_chunks()), ("csv", csv_chunks()), ("tsv", tsv_chunks())):
        status, peak = peak_memory([], chunks)
        check(status == 0 and peak - small < 16 * 1024,
              f"streaming {kind}: status {status}, {peak - small} KiB more than for one frame")


def check_man_page_markers():
    """The manual's count of frames that still get a dot per frame is the program's."""
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "man", "frmcmp-plot.1")
    with open(page) as f:
        found = re.search(r"^Lines of at most (\d+) frames mark every frame with a dot\.$", f.read(), re.M)
    if not check(found, "the manual does not say which lines get a dot per frame"):
        return
    n = int(found.group(1))
    for frames, dots in ((n, n), (n + 1, 0)):
        result = plot_ok(f"{frames} frames", [], block("a, b", random_rows(frames, 12)).encode())
        if result:
            counts = [len(panel.markers.get(1, [])) for panel in result[0]]
            check(counts == [dots] * 3, f"{frames} frames: {counts} dots per panel, the manual says {dots}")


def check_identical_key():
    """The legend's last row explains the dotted level, drawn as the panels draw it."""
    status, svg, _ = run_plot([], block("a, b", [(IDENTICAL, 40.0, 41.0)] * 3).encode())
    if not check(status == 0, "identical key: no chart"):
        return
    root = ET.fromstring(svg)
    legend = next(g for g in root.iter(SVG + "g") if g.get("class") == "legend")
    keys = [g for g in legend if g.get("class") == "key"]
    if not check(len(keys) == 1 and legend[-1] is keys[0], "identical key: not the legend's last row"):
        return
    line, ring, text = keys[0].find(SVG + "line"), keys[0].find(SVG + "circle"), keys[0].find(SVG + "text")
    level = next(g for g in root.iter(SVG + "g") if g.get("class") == "identical").find(SVG + "line")
    style = ("stroke", "stroke-dasharray", "stroke-width")
    check(line is not None and [line.get(a) for a in style] == [level.get(a) for a in style],
          "identical key: its line is not drawn as the level is")
    panel_ring = next(g for g in root.iter(SVG + "g") if g.get("class") == "identical-pair-1")
    check(ring is not None and ring.get("r") == panel_ring[0].get("r") and ring.get("fill") == panel_ring.get("fill"),
          "identical key: no ring like the panels'")
    check(text is not None and text.text.startswith("identical: ") and "99.9900" in text.text,
          f"identical key: {text is not None and text.text!r}")
    # The chart is tall enough for the key's text, down to its descenders (a 12 px font).
    height = float(root.get("height"))
    check(text is not None and float(text.get("y")) + 4 <= height,
          f"identical key: cut off by the chart's height {height}")


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA, non-interlaced PNG as rows of (r, g, b) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return rows


def near(pixel, colour, coverage=0.6):
    """Whether pixel is colour over white at least this much: a 1.5-unit line that lies on
    a pixel boundary covers two pixels by three quarters each."""
    def distance(a, b):
        return sum(abs(x - y) for x, y in zip(a, b))
    return distance(pixel, colour) <= (1 - coverage) * distance((255, 255, 255), colour)


def test_render(tmp):
    blue, orange = (0x00, 0x72, 0xB2), (0xE6, 0x9F, 0x00)

    def render(what, report):
        status, svg, err = run_plot([], report.encode())
        check(status == 0, f"{what}: status {status} {err!r}")
        svg_path, png_path = os.path.join(tmp, "c.svg"), os.path.join(tmp, "c.png")
        with open(svg_path, "wb") as f:
            f.write(svg)
        r = subprocess.run(["rsvg-convert", "-o", png_path, svg_path], capture_output=True, timeout=120)
        check(r.returncode == 0 and r.stderr == b"", f"{what}: rsvg-convert: {r.stderr!r}")
        return chart(svg)[0], read_png(png_path)

    def colour_at(png, x, y, colour):
        """Whether colour is within a pixel of (x, y)."""
        return any(near(png[int(y) + dy][int(x) + dx], colour) for dy in (-1, 0, 1) for dx in (-1, 0, 1))

    # Y is flat at 40 dB but for a fall to 20 dB at frame 30; Cb identical everywhere; a
    # second pair (orange) runs at 35 dB in Cr. The first pair's SSIM of Y is 0.98 but for a gap
    # over frames 41 to 50, where nothing is drawn; its Cb has no SSIM at all.
    rows = [(20.0 if i == 29 else 40.0, IDENTICAL, 45.0) for i in range(60)]
    other = [(41.0, 41.0, 35.0) for _ in range(60)]
    ssim = [(None if 40 <= i < 50 else 0.98, None, 0.97, 0.975) for i in range(60)]
    panels, png = render("two pairs", block("a, b", rows) + ssim_block("a, b", ssim) + block("a, c", other))
    y_panel, cb_panel, cr_panel, y_ssim, cb_ssim = panels[:5]
    for frame in (5, 10, 50):
        x = y_panel.x_of(frame)
        check(colour_at(png, x, y_panel.y_of(40.0), blue), f"no line at Y 40 dB, frame {frame}")
        check(not colour_at(png, x, y_panel.y_of(30.0), blue), f"a line at Y 30 dB, frame {frame}")
        # (between two frames: the ring that marks an identical frame is hollow)
        check(colour_at(png, cb_panel.x_of(frame + 0.5), cb_panel.identical_y, blue),
              f"no line on Cb's identical level after frame {frame}")
        column = [png[y][int(x)] for y in range(int(cb_panel.identical_y) + 4, int(cb_panel.identical_y) + 190)]
        check(not any(near(p, blue) for p in column), f"a line below Cb's identical level, frame {frame}")
        check(colour_at(png, x, cr_panel.y_of(35.0), orange), f"no orange line at Cr 35 dB, frame {frame}")
        check(not colour_at(png, x, cr_panel.y_of(35.0), blue), f"blue at Cr 35 dB, frame {frame}")
    check(colour_at(png, y_panel.x_of(30), y_panel.y_of(20.0), blue), "the fall at frame 30 is not drawn")
    for frame in (5, 35, 55):
        check(colour_at(png, y_ssim.x_of(frame), y_ssim.y_of(0.98), blue), f"SSIM: no line at 0.98, frame {frame}")
    for panel, frame in ((y_ssim, 45), (cb_ssim, 10)):
        x = int(panel.x_of(frame))
        column = [png[y][x] for y in range(int(min(panel.y0, panel.y1)) - 8, int(max(panel.y0, panel.y1)) + 8)]
        check(not any(near(p, blue) for p in column), f"SSIM: a line where there is no SSIM, frame {frame}")

    # One frame: its marker shows.
    panels, png = render("one frame", block("a, b", [(41.0, 42.0, 43.0)]))
    check(colour_at(png, panels[0].x_of(1), panels[0].y_of(41.0), blue), "one frame: no marker")
    check(not colour_at(png, panels[0].x_of(1), panels[0].y_of(41.0) + 20, blue), "one frame: colour below")

    # 100000 frames at 40 to 42 dB: the one frame at 15 dB still reaches down in its column.
    rng = random.Random(8)
    rows = [(round(rng.uniform(40, 42), 4),) * 3 for _ in range(100000)]
    rows[54321] = (15.0, 15.0, 15.0)
    panels, png = render("100000 frames", block("a, b", rows))
    x = PLOT_LEFT + 54321 * PLOT_WIDTH // 100000 + 0.5
    check(colour_at(png, x, panels[0].y_of(15.0), blue), "100000 frames: the bad frame is hidden")
    check(colour_at(png, x, panels[0].y_of(25.0), blue), "100000 frames: no fall towards the bad frame")
    check(not colour_at(png, x - 200, panels[0].y_of(25.0), blue), "100000 frames: colour where no frame is")


def main():
    global PLOT, FRMCMP, EMULATOR
    global FAILING_FCLOSE
    part, EMULATOR, FAILING_FCLOSE = sys.argv[1], sys.argv[4:], None
    if EMULATOR[:1] == ["--failing-fclose"]:
        FAILING_FCLOSE, EMULATOR = EMULATOR[1], EMULATOR[2:]
    PLOT, FRMCMP = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if part == "render" and shutil.which("rsvg-convert") is None:
        print("skipped: rsvg-convert (librsvg2-bin) is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp:
        (test_svg if part == "svg" else test_render)(tmp)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print(f"plot {part}: all checks passed")


if __name__ == "__main__":
    main()
