#!/usr/bin/env python3
"""Draws the benchmark's pictures from its CSV rows: compression speed and
decompression speed against ratio, one line of points a codec, and the
programs' end-to-end wall times as bars.

    python3 bench/draw_charts.py [--out DIR] [--kinds KIND,...|all]
        [--whole-skip KIND,...] [--blocks N] [--end-to-end FILE] [BENCH.csv ...]

BENCH.csv comes from `ravelin_bench --csv` (or `python_bench.py --csv`):
codec, version, level, kind, blocks, input_bytes, output_bytes,
compress_mb_s, decompress_mb_s, cpu, command. Every codec is one line, its
points in level order (--fast=N first, the fastest at the largest N); this
codec's ("Ravelin", any case) is drawn in black with each point named by
its level. Written to DIR (default bench/charts), each as PNG and SVG:

  speed-ratio-wide       every kind but those of --whole-skip taken as one
                         corpus: bytes summed, times summed (a row counts
                         only where every kind has it)
  speed-ratio-KIND       one per kind named with --kinds
  end-to-end             the --end-to-end CSV of bench/end_to_end.sh:
                         median wall time of each command, packing and
                         unpacking

Needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import csv
import math
import re
import sys
import textwrap
from collections import OrderedDict
from pathlib import Path

BENCH_FIELDS = ("codec", "version", "level", "kind", "blocks", "input_bytes", "output_bytes",
                "compress_mb_s", "decompress_mb_s", "cpu", "command")
END_TO_END_FIELDS = ("name", "phase", "command", "input_bytes", "output_bytes", "mean_s",
                     "stddev_s", "median_s", "runs", "cpu", "run")
# Rows that are no codec: their speeds would only stretch the axes.
NOT_CODECS = {"memcpy"}


def read_rows(path, fields):
    """The rows of a CSV file as dicts; SystemExit naming the file when a
    column is missing."""
    with open(path, newline="") as source:
        reader = csv.DictReader(source)
        missing = [f for f in fields if f not in (reader.fieldnames or ())]
        if missing:
            raise SystemExit("error: %s lacks the column(s) %s" % (path, ", ".join(missing)))
        return list(reader)


def level_order(level):
    """Sort key of a level: --fast=N as -N (bare --fast as -1), a number as
    itself, anything else (no level) as 0."""
    fast = re.fullmatch(r"--fast(?:=(\d+))?", level.strip())
    if fast:
        return -int(fast.group(1) or 1)
    try:
        return float(level)
    except ValueError:
        return 0.0


def is_this_codec(codec):
    return codec.lower().startswith("ravelin")


def codec_points(rows):
    """codec name -> [(level, ratio, compress MB/s, decompress MB/s)] in
    level order, from rows of one kind (or from whole_corpus)."""
    series = OrderedDict()
    for row in rows:
        if row["codec"] in NOT_CODECS:
            continue
        name = row["codec"]
        if row.get("blocks_label"):
            name += " (%s)" % row["blocks_label"]
        inputs, outputs = float(row["input_bytes"]), float(row["output_bytes"])
        c, d = float(row["compress_mb_s"]), float(row["decompress_mb_s"])
        if outputs <= 0 or c <= 0 or d <= 0:
            continue
        series.setdefault(name, []).append((row["level"], inputs / outputs, c, d))
    for points in series.values():
        points.sort(key=lambda p: level_order(p[0]))
    return series


def whole_corpus(rows, skip=()):
    """The rows of every kind but those in skip taken as one corpus, one row
    per codec, level and block size: sizes summed, and speeds from the
    summed times (input / speed per kind), so each kind weighs by its
    bytes. A row that some kind lacks is left out."""
    kinds = sorted({r["kind"] for r in rows} - set(skip))
    groups = OrderedDict()
    for row in rows:
        if row["kind"] in kinds:
            key = (row["codec"], row["version"], row["level"], row["blocks"])
            groups.setdefault(key, []).append(row)
    whole = []
    for (codec, version, level, blocks), group in groups.items():
        if sorted(r["kind"] for r in group) != kinds:
            continue
        inputs = sum(float(r["input_bytes"]) for r in group)
        outputs = sum(float(r["output_bytes"]) for r in group)
        try:
            c = inputs / sum(float(r["input_bytes"]) / float(r["compress_mb_s"]) for r in group)
            d = inputs / sum(float(r["input_bytes"]) / float(r["decompress_mb_s"]) for r in group)
        except ZeroDivisionError:
            continue
        whole.append({"codec": codec, "version": version, "level": level, "blocks": blocks,
                      "kind": "+".join(kinds), "input_bytes": inputs, "output_bytes": outputs,
                      "compress_mb_s": c, "decompress_mb_s": d,
                      "cpu": group[0]["cpu"], "command": group[0]["command"]})
    return whole


def label_block_sizes(rows):
    """Where rows of one codec come in several block sizes (python_bench's
    4 KiB, 64 KiB, whole, archive), each size becomes a line of its own."""
    sizes = {}
    for row in rows:
        sizes.setdefault(row["codec"], set()).add(row["blocks"])
    for row in rows:
        row["blocks_label"] = row["blocks"] if len(sizes[row["codec"]]) > 1 else ""
    return rows


def caption(rows, column, extra=""):
    """The CPU and the command of the run (in column) under a picture."""
    cpus = sorted({r["cpu"] for r in rows})
    commands = sorted({r[column] for r in rows})
    text = "CPU: %s.  %s" % ("; ".join(cpus), extra)
    for command in commands:
        text += "\n" + "\n".join(textwrap.wrap("$ " + command, 150, subsequent_indent="    "))
    return text.rstrip()


def plain_number(value, _=None):
    """A speed axis label: 2000, not 2 x 10^3."""
    return "%g" % value


def leading_digit(value):
    return int(round(value / 10 ** math.floor(math.log10(value)))) if value > 0 else 0


def colours(names):
    """This codec in black, the peers in distinct colours, stable by name."""
    import matplotlib
    palette = matplotlib.colormaps["tab10"].colors
    peers = sorted(n for n in names if not is_this_codec(n))
    chosen = {n: palette[i % len(palette)] for i, n in enumerate(peers)}
    for n in names:
        if is_this_codec(n):
            chosen[n] = "black"
    return chosen


def save(figure, out, stem, formats):
    for extension in formats:
        path = out / ("%s.%s" % (stem, extension))
        figure.savefig(path, dpi=90, metadata={"Date": None} if extension == "svg" else None)
        if extension == "png":
            shrink_png(path)
        print("wrote", path)


def shrink_png(path):
    """A palette of 128 colours in place of full colour: a third of the
    bytes for the same lines and text. Left as it is without PIL
    (python3-pil, which matplotlib itself uses)."""
    try:
        from PIL import Image
    except ImportError:
        return
    with Image.open(path) as image:
        small = image.convert("RGB").quantize(128, method=Image.Quantize.FASTOCTREE,
                                              dither=Image.Dither.NONE)
    small.save(path, optimize=True)


def draw_speed_ratio(rows, title, out, stem, formats):
    """Compression speed (left) and decompression speed (right), log scale,
    against ratio; one line a codec."""
    import matplotlib.pyplot as plt
    import matplotlib.ticker
    series = codec_points(rows)
    if not series:
        print("note: no codec rows for %s, nothing drawn" % title)
        return
    chosen = colours(list(series))
    figure, axes = plt.subplots(1, 2, figsize=(13, 6.2))
    for axis, column, what in ((axes[0], 2, "compression"), (axes[1], 3, "decompression")):
        for name, points in series.items():
            ours = is_this_codec(name)
            dashed = "," in name or "(" in name
            axis.plot([p[1] for p in points], [p[column] for p in points],
                      marker="o" if ours else ".", markersize=5 if ours else 6,
                      linewidth=1.8 if ours else 1.1, color=chosen[name],
                      linestyle="--" if dashed else "-", label=name, zorder=3 if ours else 2)
            # This codec's points each by level; a peer's by its ends.
            named = points if ours else [points[0], points[-1]] if len(points) > 1 else []
            for level, ratio, *speeds in named:
                if level:
                    axis.annotate(level, (ratio, speeds[column - 2]), fontsize=7,
                                  xytext=(3, 3 if ours else -9), textcoords="offset points",
                                  color=chosen[name])
        axis.set_yscale("log")
        # Plain numbers on the speed axis: 2000, not 2 x 10^3.
        # Between the powers of ten, as many labels as the span leaves room for.
        speeds = [p[column] for points in series.values() for p in points]
        decades = math.log10(max(speeds) / min(speeds))
        digits = range(2, 10) if decades < 1.2 else (2, 3, 5) if decades < 2.5 else (2, 5)
        axis.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(plain_number))
        axis.yaxis.set_minor_formatter(matplotlib.ticker.FuncFormatter(
            lambda value, at, digits=digits:
                plain_number(value, at) if leading_digit(value) in digits else ""))
        axis.set_xlabel("ratio (input / compressed)")
        axis.set_ylabel("%s speed, MB/s (log scale)" % what)
        axis.set_title("%s speed against ratio" % what.capitalize(), fontsize=11)
        axis.grid(True, which="both", linewidth=0.5, color="#e4e4e4")
    axes[1].legend(fontsize=8, loc="best")
    figure.suptitle(title, fontsize=12)
    inputs = rows[0]["input_bytes"]
    figure.text(0.01, 0.01, caption(rows, "command", "Input: %s bytes." % format(int(float(inputs)), ",")),
                fontsize=7, va="bottom", family="monospace")
    figure.tight_layout(rect=(0, 0.09, 1, 0.97))
    save(figure, out, stem, formats)
    plt.close(figure)


def draw_end_to_end(rows, out, formats):
    """Median wall time of each command (± one standard deviation: a few
    slow runs on a busy machine move the mean more), packing and unpacking
    side by side, the programs in black."""
    import matplotlib.pyplot as plt
    phases = OrderedDict()
    for row in rows:
        phases.setdefault(row["phase"], []).append(row)
    tallest = max(map(len, phases.values()))
    figure, axes = plt.subplots(1, len(phases), figsize=(13, 1.6 + 0.4 * tallest), squeeze=False)
    for axis, (phase, group) in zip(axes[0], phases.items()):
        names = [r["name"] for r in group]
        means = [float(r["median_s"]) * 1000 for r in group]
        spread = [float(r["stddev_s"]) * 1000 for r in group]
        ours = [r["name"].startswith(("ferrow", "deferrow")) for r in group]
        bars = axis.barh(range(len(group)), means, xerr=spread, capsize=3,
                         color=["#222222" if o else "#8aa9d6" for o in ours])
        axis.set_yticks(range(len(group)), names, fontsize=9)
        axis.invert_yaxis()
        for bar, mean, sigma in zip(bars, means, spread):
            axis.annotate("%.0f ms" % mean, (mean + sigma, bar.get_y() + bar.get_height() / 2),
                          xytext=(5, 0), textcoords="offset points", va="center", fontsize=8)
        axis.set_xlim(0, max(m + s for m, s in zip(means, spread)) * 1.2)
        axis.set_xlabel("median wall time, ms (lower is faster)")
        axis.set_title(phase, fontsize=11)
        axis.grid(True, axis="x", linewidth=0.5, color="#e4e4e4")
    size = format(int(float(rows[0]["input_bytes"])), ",")
    figure.suptitle("Whole programs on one %s-byte file in the page cache" % size, fontsize=12)
    figure.text(0.01, 0.01, caption(rows, "run", "Median of %s runs each, ± one standard deviation." % rows[0]["runs"]), fontsize=7,
                va="bottom", family="monospace")
    figure.tight_layout(rect=(0, 0.5 / figure.get_figheight(), 1, 0.95))
    save(figure, out, "end-to-end", formats)
    plt.close(figure)


def file_stem(kind):
    """speed-ratio-text for kind text.txt: the name without its extension,
    reduced to letters, digits and dashes."""
    return "speed-ratio-" + re.sub(r"[^A-Za-z0-9]+", "-", kind.rsplit(".", 1)[0]).strip("-")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bench", nargs="*", help="CSV files of ravelin_bench or python_bench.py")
    parser.add_argument("--out", default=str(Path(__file__).resolve().parent / "charts"))
    parser.add_argument("--kinds", default="", help="kinds drawn one by one (comma list, or all)")
    parser.add_argument("--whole-skip", default="",
                        help="kinds left out of the whole corpus (comma list)")
    parser.add_argument("--blocks", help="only the rows of this block size (the blocks column)")
    parser.add_argument("--end-to-end", help="CSV of bench/end_to_end.sh --csv")
    parser.add_argument("--formats", default="png,svg")
    args = parser.parse_args(argv)
    if not args.bench and not args.end_to_end:
        parser.error("give a benchmark CSV, --end-to-end FILE or both")

    import matplotlib
    matplotlib.use("Agg")
    # Text stays text in the SVG: smaller files, and the labels can be found.
    # One font named, not matplotlib's list of fallbacks in every label.
    matplotlib.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "ravelin",
                                "font.family": "DejaVu Sans", "font.monospace": ["DejaVu Sans Mono"]})

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    formats = [f for f in args.formats.split(",") if f]
    rows = [r for path in args.bench for r in read_rows(path, BENCH_FIELDS)]
    if args.blocks:
        rows = [r for r in rows if r["blocks"] == args.blocks]
    if args.bench and not rows:
        raise SystemExit("error: no benchmark rows to draw")
    label_block_sizes(rows)
    if rows:
        skip = [k for k in args.whole_skip.split(",") if k]
        whole = label_block_sizes(whole_corpus(rows, skip))
        kinds = sorted({r["kind"] for r in rows} - set(skip))
        draw_speed_ratio(whole, "All %d kinds as one corpus (%s)" % (len(kinds), ", ".join(kinds)),
                         out, "speed-ratio-wide", formats)
        named = sorted({r["kind"] for r in rows}) if args.kinds == "all" else \
            [k for k in args.kinds.split(",") if k]
        for kind in named:
            of_kind = [r for r in rows if r["kind"] == kind]
            if not of_kind:
                raise SystemExit("error: no rows of kind %s" % kind)
            draw_speed_ratio(of_kind, kind, out, file_stem(kind), formats)
    if args.end_to_end:
        draw_end_to_end(read_rows(args.end_to_end, END_TO_END_FIELDS), out, formats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
