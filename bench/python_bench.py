#!/usr/bin/env python3
"""The Python package against the Python peers, in one interpreter:
python-lz4 (lz4.block, lz4.frame) and zstandard at level 1, and
python-snappy, wherever they import (Debian: python3-lz4,
python3-zstandard, python3-snappy); and the numcodecs codec
(ravelin.numcodecs.Ravelin) against numcodecs' LZ4, Zstd (level 1) and
Blosc (its defaults: LZ4 at level 5 with byte shuffle; one thread, as
every other codec here) on arrays cut into chunks of 1 MiB, as Zarr
stores them: the wide corpus as bytes (bench/make_corpus.sh, made in a
temporary folder at --wide-mb MB a kind unless --wide names one), an
image (SciPy's raccoon face, 768 x 1024 x 3 bytes, else matplotlib's
elevation map) and a numeric table (size, time, inode, mode, links and
owner of every file under /usr/lib, int64, a row a file, by path).

Every codec compresses and expands the same inputs cut into blocks of
4 KiB (where a call's own cost shows), 64 KiB (the archive's block) and
whole (one call a file, within each block API's limit), and whole archives
or frames in memory (ravelin.pack_bytes / read_archive, lz4.frame,
zstd frames). Speeds are of the input bytes, MB/s (10^6), the best of
--repeat runs; the ratio is compressed / input.

    taskset -c 2 python3 bench/python_bench.py [--repeat N] [--csv FILE] [FILE|DIR ...]

With no paths it reads ../shared/corpus beside the checkout when there is
one, else the checkout's own files. The package comes from wherever
Python finds it (pip install ./python, or PYTHONPATH=build/python).
--csv FILE writes the rows in ravelin_bench's CSV layout as well, for
bench/draw_charts.py.
"""
import argparse
import csv
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import ravelin

CHECKOUT = Path(__file__).resolve().parents[1]


def inputs_from(paths):
    """The bytes of every non-empty file named or below a folder named."""
    files = []
    for path in map(Path, paths):
        files += sorted(p for p in path.rglob("*") if p.is_file()) if path.is_dir() else [path]
    return [f.read_bytes() for f in files if f.stat().st_size > 0]


def default_inputs():
    corpus = CHECKOUT.parent / "shared" / "corpus"
    if corpus.is_dir():
        return "Canterbury + Calgary", inputs_from([corpus])
    # The checkout's own files, less git's store and the build folders.
    tops = [p for p in sorted(CHECKOUT.iterdir())
            if p.name != ".git" and not p.name.startswith("build")]
    return "the checkout's files", inputs_from(tops)


def block_codecs():
    """name -> (compress(data) -> block, decompress(block, size) -> data,
    largest input one call takes)."""
    codecs = {}
    for label, level in (("ravelin --fast", ravelin.LEVEL_FAST),
                         ("ravelin -1", 1), ("ravelin -2", 2)):
        codecs[label] = (lambda d, level=level: ravelin.compress_block(d, level),
                         ravelin.decompress_block, ravelin.MAX_INPUT_SIZE)
    try:
        import lz4.block
        codecs["lz4.block"] = (
            lambda d: lz4.block.compress(d, store_size=False),
            lambda b, n: lz4.block.decompress(b, uncompressed_size=n), 0x7E000000)
    except ImportError:
        pass
    try:
        import zstandard
        compressor = zstandard.ZstdCompressor(level=1)
        decompressor = zstandard.ZstdDecompressor()
        codecs["zstd -1"] = (compressor.compress,
                             lambda b, n: decompressor.decompress(b, max_output_size=n),
                             1 << 31)
    except ImportError:
        pass
    try:
        import snappy
        codecs["snappy"] = (snappy.compress, lambda b, n: snappy.uncompress(b), 1 << 31)
    except ImportError:
        pass
    return codecs


def archive_codecs():
    codecs = {"ravelin archive -2": (
        lambda d: ravelin.pack_bytes(d, "f"),
        lambda a, n: b"".join(content for _, content in ravelin.read_archive(a, threads=1)))}
    try:
        import lz4.frame
        codecs["lz4.frame"] = (lz4.frame.compress, lambda a, n: lz4.frame.decompress(a))
    except ImportError:
        pass
    try:
        import zstandard
        compressor = zstandard.ZstdCompressor(level=1)
        decompressor = zstandard.ZstdDecompressor()
        codecs["zstd frame -1"] = (compressor.compress, lambda a, n: decompressor.decompress(a))
    except ImportError:
        pass
    return codecs


CSV_FIELDS = ("codec", "version", "level", "kind", "blocks", "input_bytes", "output_bytes",
              "compress_mb_s", "decompress_mb_s", "cpu", "command")


def cpu_name():
    """'AMD EPYC, family 26 model 2', as ravelin_bench names it."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    name = fields.get("model name", "unknown")
    if "cpu family" in fields and "model" in fields:
        name += ", family %s model %s" % (fields["cpu family"], fields["model"])
    return name


def command_line():
    """This run's command, after 'taskset -c LIST' when pinned to fewer processors."""
    command = shlex.join([sys.executable] + sys.argv)
    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    if cpus and len(cpus) < (os.cpu_count() or 0):
        command = "taskset -c %s %s" % (",".join(map(str, cpus)), command)
    return command


def csv_row(name, kind, blocks, input_bytes, output_bytes, compress_mb_s, decompress_mb_s,
            version=""):
    """One CSV row; a name ending in ' -N' or ' --fast...' gives codec and level."""
    codec, _, level = name.rpartition(" ")
    if not codec or not level.startswith("-"):
        codec, level = name, ""
    elif not level.startswith("--"):
        level = level[1:]
    return {"codec": codec, "version": version, "level": level, "kind": kind,
            "blocks": blocks, "input_bytes": input_bytes, "output_bytes": output_bytes,
            "compress_mb_s": "%.1f" % compress_mb_s, "decompress_mb_s": "%.1f" % decompress_mb_s,
            "cpu": cpu_name(), "command": command_line()}


def write_csv_rows(path, rows):
    """Writes the header and rows (dicts of CSV_FIELDS, as csv_row makes them) to path."""
    with open(path, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=CSV_FIELDS)
        writer.writeheader()
        writer.writerows(rows)


def pieces_of(inputs, size, limit):
    if size is None:
        return [data for data in inputs if len(data) <= limit]
    return [data[i:i + size] for data in inputs for i in range(0, len(data), size)]


def all_of(results):
    for _ in results:
        pass


def best_time(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def measure(compress, decompress, pieces, repeat):
    blocks = [compress(p) for p in pieces]
    for piece, block in zip(pieces, blocks):
        if decompress(block, len(piece)) != piece:
            raise SystemExit("a round trip failed")
    total = sum(map(len, pieces))
    pairs = list(zip(blocks, map(len, pieces)))
    # Each result is dropped at once, as a caller that uses and forgets
    # it would: the allocator hands the same warm memory back each time.
    c = best_time(lambda: all_of(compress(p) for p in pieces), repeat)
    d = best_time(lambda: all_of(decompress(b, n) for b, n in pairs), repeat)
    return sum(map(len, blocks)) / total, total / c / 1e6, total / d / 1e6


def chunk_codecs():
    """name -> numcodecs codec, for those that import; a name ends in its
    level as the other tables' do ("numcodecs.Zstd -1"), for the CSV."""
    try:
        import numcodecs
        from ravelin.numcodecs import Ravelin
    except ImportError:
        return {}
    numcodecs.blosc.use_threads = False
    return {"ravelin.numcodecs.Ravelin -1": Ravelin(level=1),
            "ravelin.numcodecs.Ravelin -2": Ravelin(level=2),
            "numcodecs.LZ4": numcodecs.LZ4(),
            "numcodecs.Zstd -1": numcodecs.Zstd(level=1),
            "numcodecs.Blosc": numcodecs.Blosc()}


def wide_corpus(directory, megabytes):
    """The wide corpus joined, as one array of bytes."""
    import numpy
    with tempfile.TemporaryDirectory() as made:
        if directory is None:
            subprocess.run(["bash", str(CHECKOUT / "bench" / "make_corpus.sh"), made,
                            str(megabytes)], check=True, stdout=subprocess.DEVNULL)
            directory = made
        data = b"".join(inputs_from([directory]))
    return "wide corpus", numpy.frombuffer(data, dtype="u1")


def an_image():
    import numpy
    try:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import scipy.misc
            return "image: raccoon face", numpy.ascontiguousarray(scipy.misc.face())
    except (ImportError, AttributeError, OSError):
        pass
    dem = Path("/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz")
    if dem.is_file():
        return "image: elevation map", numpy.load(dem)["elevation"]
    return None


def a_table():
    import numpy
    rows = []
    for top, folders, names in os.walk("/usr/lib"):
        folders.sort()
        for name in sorted(names):
            try:
                s = os.lstat(os.path.join(top, name))
            except OSError:
                continue
            rows.append((s.st_size, s.st_mtime_ns, s.st_ino, s.st_mode, s.st_nlink, s.st_uid))
    return "table: files of /usr/lib", numpy.array(rows, dtype="<i8")


def measure_chunks(codec, chunks, repeat):
    encoded = [codec.encode(c) for c in chunks]
    for chunk, block in zip(chunks, encoded):
        if bytes(codec.decode(block)) != chunk.tobytes():
            raise SystemExit("a chunk's round trip failed")
    total = sum(c.nbytes for c in chunks)
    c = best_time(lambda: all_of(codec.encode(x) for x in chunks), repeat)
    d = best_time(lambda: all_of(codec.decode(b) for b in encoded), repeat)
    return total, sum(len(b) for b in encoded), total / c / 1e6, total / d / 1e6


CHUNK = 1 << 20


def chunk_rows(args):
    """Prints the codec table; its rows for the CSV."""
    codecs = chunk_codecs()
    if not codecs:
        print("\nnumcodecs: not installed, left out")
        return []
    import numcodecs
    arrays = [a for a in (wide_corpus(args.wide, args.wide_mb), an_image(), a_table()) if a]
    print("\nnumcodecs %s; %s" % (numcodecs.__version__, "; ".join(
        "%s: %d bytes" % (label, array.nbytes) for label, array in arrays)))
    print("%-26s %-29s %7s %10s %10s" % ("chunks of 1 MiB", "codec", "ratio",
                                        "enc MB/s", "dec MB/s"))
    speeds, rows = {}, []
    for label, array in arrays:
        flat = array.reshape(-1).view("u1")
        chunks = [flat[i:i + CHUNK] for i in range(0, len(flat), CHUNK)]
        for name, codec in codecs.items():
            size, encoded, e, d = measure_chunks(codec, chunks, args.repeat)
            speeds[(label, name)] = (e, d)
            version = ravelin.__version__ if name.startswith("ravelin") else numcodecs.__version__
            rows.append(csv_row(name, label, CHUNK, size, encoded, e, d, version))
            print("%-26s %-29s %6.1f%% %10.0f %10.0f" % (label, name, encoded / size * 100,
                                                        e, d))
    ours = "ravelin.numcodecs.Ravelin -2"
    for label, _ in arrays:
        print("%s, %s against %s" % (label, ours, ", ".join(
            "%s: encode %.2fx, decode %.2fx" % (
                peer, speeds[(label, ours)][0] / speeds[(label, peer)][0],
                speeds[(label, ours)][1] / speeds[(label, peer)][1])
            for peer in ("numcodecs.LZ4", "numcodecs.Zstd -1", "numcodecs.Blosc"))))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="*")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--csv", metavar="FILE", help="write the rows as CSV there too")
    parser.add_argument("--wide", help="a wide corpus made by bench/make_corpus.sh")
    parser.add_argument("--wide-mb", type=int, default=4,
                        help="MB a kind of the wide corpus made when --wide is not given")
    parser.add_argument("--chunks-only", action="store_true",
                        help="only the numcodecs table")
    args = parser.parse_args()
    label, inputs = (("given files", inputs_from(args.paths)) if args.paths
                     else default_inputs())
    total = sum(map(len, inputs))
    kind = " ".join(args.paths) if args.paths else label
    print("inputs: %s, %d files, %d bytes; Python %s; ravelin %s"
          % (label, len(inputs), total, sys.version.split()[0], ravelin.__version__))
    if args.chunks_only:
        csv_rows = chunk_rows(args)
        if args.csv:
            write_csv_rows(args.csv, csv_rows)
        return
    rows = []
    csv_rows = []
    blocks = block_codecs()
    for size_label, size, table in (("4 KiB", 4096, blocks),
                                    ("64 KiB", 65536, blocks),
                                    ("whole", None, blocks),
                                    ("archive", None, archive_codecs())):
        print("\n%-8s %-20s %7s %10s %10s" % ("blocks", "codec", "ratio", "comp MB/s",
                                            "dec MB/s"))
        for name, entry in table.items():
            compress, decompress = entry[0], entry[1]
            limit = entry[2] if len(entry) > 2 else 1 << 62
            pieces = pieces_of(inputs, size, limit)
            ratio, c, d = measure(compress, decompress, pieces, args.repeat)
            rows.append((size_label, name, c, d))
            measured = sum(map(len, pieces))
            csv_rows.append(csv_row(name, kind, size or size_label, measured,
                                    round(ratio * measured), c, d,
                                    ravelin.__version__ if name.startswith("ravelin") else ""))
            print("%-8s %-20s %6.1f%% %10.0f %10.0f" % (size_label, name, ratio * 100, c, d))
    speeds = {(s, n): (c, d) for s, n, c, d in rows}
    print()
    for size_label in ("4 KiB", "64 KiB", "whole"):
        for peer in ("lz4.block", "zstd -1"):
            if (size_label, peer) not in speeds:
                continue
            ours = speeds[(size_label, "ravelin -2")]
            theirs = speeds[(size_label, peer)]
            print("%s blocks, ravelin -2 against %s: compress %.2fx, decompress %.2fx"
                  % (size_label, peer, ours[0] / theirs[0], ours[1] / theirs[1]))
    csv_rows += chunk_rows(args)
    if args.csv:
        write_csv_rows(args.csv, csv_rows)


if __name__ == "__main__":
    main()
