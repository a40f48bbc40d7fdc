#!/usr/bin/env python3
"""bench/draw_charts.py on small fixtures: the pictures are drawn, as PNG
and SVG, with every codec's line and the run's CPU in them; the whole
corpus adds bytes and times, not speeds; levels sort as numbers with
--fast=N below 1. Exits 77 (skipped) without matplotlib.

    draw_charts_test.py BENCH/draw_charts.py OUTPUT-FOLDER
"""
import importlib
import shutil
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

HERE = Path(__file__).resolve().parent
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def load(script):
    """The script as a module, imported from its own folder."""
    sys.path.insert(0, str(Path(script).resolve().parent))
    return importlib.import_module(Path(script).stem)


def png_size(path):
    """Width and height from the IHDR chunk; None when not a PNG."""
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def svg_text(path):
    """All the text of an SVG (its labels stay text), or None when it does
    not parse."""
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError:
        return None
    return " ".join(root.itertext())


def test_pictures(charts, out):
    status = charts.main(["--out", str(out), "--kinds", "all",
                          "--end-to-end", str(HERE / "end_to_end_fixture.csv"),
                          str(HERE / "charts_fixture.csv")])
    check(status == 0, "main returns 0")
    for stem in ("speed-ratio-wide", "speed-ratio-text", "speed-ratio-exe", "end-to-end"):
        size = png_size(out / (stem + ".png"))
        check(size is not None and size[0] >= 800 and size[1] >= 300,
              "%s.png is a PNG of a readable size (got %s)" % (stem, size))
        text = svg_text(out / (stem + ".svg"))
        check(text is not None, "%s.svg parses" % stem)
        text = text or ""
        check("Test CPU, family 1 model 2" in text, "%s.svg names the CPU" % stem)
        if stem == "end-to-end":
            for name in ("ferrow -1", "zstd -1 -T0", "pigz -1", "deferrow", "lz4 -d"):
                check(name in text, "end-to-end.svg has the bar of %s" % name)
            check("bash bench/end_to_end.sh" in text, "end-to-end.svg gives the command")
            continue
        for name in ("Ravelin", "Ravelin, blocks", "LZ4", "zstd", "Snappy", "--fast=2", "10"):
            check(name in text, "%s.svg has %s" % (stem, name))
        check("memcpy" not in text, "%s.svg leaves memcpy out" % stem)
        check("taskset -c 3 ravelin_bench" in text, "%s.svg gives the command" % stem)
    check("LZ4 HC" in svg_text(out / "speed-ratio-text.svg"), "text's picture has LZ4 HC")
    check("LZ4 HC" not in svg_text(out / "speed-ratio-wide.svg"),
          "the whole corpus leaves out LZ4 HC, which one kind lacks")


def test_whole_corpus(charts):
    rows = charts.read_rows(HERE / "charts_fixture.csv", charts.BENCH_FIELDS)
    whole = {(r["codec"], r["level"]): r for r in charts.whole_corpus(rows)}
    level1 = whole[("Ravelin", "1")]
    # text.txt: 1 MB at 500 and 2000 MB/s; exe.bin: 3 MB at 1000 and 3000.
    check(level1["input_bytes"] == 4000000 and level1["output_bytes"] == 2000000,
          "sizes are summed")
    check(abs(level1["compress_mb_s"] - 800.0) < 1e-9,
          "compression speed from summed times: 800, got %r" % level1["compress_mb_s"])
    check(abs(level1["decompress_mb_s"] - 4000000 / 1500.0) < 1e-9,
          "decompression speed from summed times, got %r" % level1["decompress_mb_s"])
    check(("LZ4 HC", "12") not in whole, "a row that some kind lacks is left out")
    only_exe = {(r["codec"], r["level"]): r for r in charts.whole_corpus(rows, ["text.txt"])}
    check(abs(only_exe[("Ravelin", "1")]["compress_mb_s"] - 1000.0) < 1e-9,
          "--whole-skip leaves a kind out")


def test_level_order(charts):
    levels = ["3", "--fast", "1", "--fast=4", "", "2", "10", "--fast=12"]
    got = sorted(levels, key=charts.level_order)
    check(got == ["--fast=12", "--fast=4", "--fast", "", "1", "2", "3", "10"],
          "levels in order, got %r" % got)


def test_bad_input(charts, out):
    broken = out / "broken.csv"
    broken.write_text("codec,level\nRavelin,1\n")
    try:
        charts.main(["--out", str(out), str(broken)])
        check(False, "a CSV without its columns is refused")
    except SystemExit as stop:
        check("input_bytes" in str(stop), "the refusal names a missing column: %s" % stop)


def main():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("matplotlib is missing (Debian: python3-matplotlib): skipped")
        return 77
    charts = load(sys.argv[1])
    out = Path(sys.argv[2])
    shutil.rmtree(out, ignore_errors=True)
    test_pictures(charts, out)
    test_whole_corpus(charts)
    test_level_order(charts)
    test_bad_input(charts, out)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
