# ravelin.open and RavelinFile, compress and decompress: the bytes they
# write are the packer's, what they read is what `deferrow -c` writes, in
# bounded memory, and damage is never a silent short read.
import io
import os
import shutil
import subprocess
import sys
import tarfile
import textwrap
import threading
import tracemalloc

import pytest

import ravelin
from conftest import CHECKOUT, run, sample


def _drained(target):
    """(file object of a pipe's writing end, thread reading it, list that
    gets what came)."""
    reading, writing = os.pipe()
    got = []
    drain = threading.Thread(target=lambda: got.append(os.fdopen(reading, "rb").read()))
    drain.start()
    return os.fdopen(writing, "wb"), drain, got


@pytest.mark.parametrize("size", [0, 5, 65536, 300001])
def test_writing_gives_the_packers_bytes_on_every_target(tmp_path, size):
    data = sample(size, seed=size)
    expected = ravelin.pack_bytes(data, "n")
    pieces = [data[i:i + 40000] for i in range(0, len(data), 40000)]

    # A path, exclusive and replacing; the name from the path by default.
    for mode in ("wb", "xb"):
        path = tmp_path / ("%s.frw" % mode)
        with ravelin.open(path, mode, name="n", threads=2) as out:
            for piece in pieces:
                out.write(piece)
            assert out.tell() == size
        assert path.read_bytes() == expected
    with ravelin.open(tmp_path / "wb.frw", "wb") as out:   # replaces
        out.writelines(pieces)
    assert (tmp_path / "wb.frw").read_bytes() == ravelin.pack_bytes(data, "wb")
    with pytest.raises(FileExistsError):
        ravelin.open(tmp_path / "xb.frw", "xb")
    assert sorted(os.listdir(tmp_path)) == ["wb.frw", "xb.frw"]

    # A file object that seeks: patched in place, after what it held.
    held = io.BytesIO(b"before:")
    held.seek(0, io.SEEK_END)
    with ravelin.open(held, "wb", name="n") as out:
        out.writelines(pieces)
    assert held.getvalue() == b"before:" + expected

    # A pipe: spooled, then written front to back.
    pipe, drain, got = _drained(tmp_path)
    with pipe:
        with ravelin.open(pipe, "wb", name="n") as out:
            out.writelines(pieces)
    drain.join()
    assert got == [expected]


def test_an_output_that_appends_is_never_broken(tmp_path):
    # ArchiveWriter with the size unknown refuses it before writing; open
    # spools, so the archive lands whole after what was there.
    first = ravelin.pack_bytes(b"first file", "a")
    path = tmp_path / "joined.frw"
    path.write_bytes(first)
    data = sample(200000)
    with open(path, "ab") as appending:
        with pytest.raises(ravelin.NotSeekable):
            ravelin.ArchiveWriter(appending, "b")
        with ravelin.open(appending, "wb", name="b") as out:
            out.write(data)
    assert path.read_bytes() == first + ravelin.pack_bytes(data, "b")
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    with os.fdopen(fd, "r+b") as appending:   # O_APPEND whatever the mode says
        with pytest.raises(ravelin.NotSeekable):
            ravelin.ArchiveWriter(appending, "c")
    assert list(ravelin.read_archive(path)) == [("a", b"first file"), ("b", data)]


def test_a_failed_or_dropped_writing_leaves_nothing(tmp_path):
    path = tmp_path / "out.frw"
    with pytest.raises(ZeroDivisionError):
        with ravelin.open(path, "wb") as out:
            out.write(b"half")
            1 / 0
    out = ravelin.open(path, "wb")
    out.write(b"dropped unclosed")
    del out
    assert os.listdir(tmp_path) == []
    path.write_bytes(b"precious")
    with pytest.raises(ZeroDivisionError):
        with ravelin.open(path, "wb") as out:
            1 / 0
    assert path.read_bytes() == b"precious"


def test_reading_takes_every_call_of_a_file_object(tmp_path):
    lines = [b"line %d %s\n" % (i, b"x" * (i % 300)) for i in range(3000)]
    data = b"".join(lines) + b"no newline at the end"
    archive = ravelin.pack_bytes(data[:100000], "a") + ravelin.pack_bytes(data[100000:], "b")
    path = tmp_path / "x.frw"
    path.write_bytes(archive)
    for source in (path, str(path), io.BytesIO(archive)):
        with ravelin.open(source) as stored:
            assert stored.readable() and not stored.writable() and not stored.seekable()
            assert stored.read(0) == b""
            assert stored.read(10) == data[:10]
            assert stored.read1(1 << 20) == data[10:65536]   # the rest of one block
            assert stored.peek()[:5] == data[65536:65541]
            buffer = bytearray(70000)
            assert stored.readinto(buffer) == 70000 and buffer == data[65536:135536]
            assert stored.tell() == 135536
            assert stored.seek(140000) == 140000
            assert stored.seek(5, io.SEEK_CUR) == 140005
            with pytest.raises(io.UnsupportedOperation):
                stored.seek(0)
            assert stored.readline() == data[140005:data.index(b"\n", 140005) + 1]
            assert stored.readline(3) == data[stored.tell() - 3:stored.tell()]
            rest = data[stored.tell():]
            assert b"".join(stored) == rest   # iteration by lines
            assert stored.read() == b"" and stored.read(5) == b""
        assert stored.closed
        with pytest.raises(ValueError):
            stored.read()
    with ravelin.open(path) as stored:
        assert list(stored)[:3] == lines[:3]
    with ravelin.open(path) as stored:
        assert stored.read() == data


def test_reading_gives_what_deferrow_c_gives(tmp_path, ferrow, deferrow):
    # Several members, one of them empty, read with every thread count.
    archive = b"".join(ravelin.pack_bytes(sample(n, seed=n), "m%d" % n)
                       for n in (100000, 0, 65536, 7))
    path = tmp_path / "joined.frw"
    path.write_bytes(archive)
    expected = run(deferrow, "-q", "-c", path).stdout
    for threads in (1, 3, None):
        with ravelin.open(path, threads=threads) as stored:
            got = []
            while True:
                piece = stored.read(65536)
                if not piece:
                    break
                got.append(piece)
        assert b"".join(got) == expected
    assert ravelin.decompress(archive) == expected
    # compress is ferrow reading its standard input from a file.
    (tmp_path / "in").write_bytes(expected)
    with open(tmp_path / "in", "rb") as given:
        made = subprocess.run([ferrow, "-q", "-", "-c"], stdin=given,
                              stdout=subprocess.PIPE).stdout
    assert ravelin.compress(expected) == made
    assert ravelin.compress(expected, level=6, name="n") == ravelin.pack_bytes(expected, "n", 6)


@pytest.mark.parametrize("text_mode", ["rt", "wt", "xt"])
def test_the_text_modes(tmp_path, text_mode):
    path = tmp_path / "t.frw"
    text = "ünïcode line\nsecond\r\nthird"
    write_mode = text_mode if text_mode != "rt" else "wt"
    with ravelin.open(path, write_mode, encoding="utf-8", newline="") as out:
        assert isinstance(out, io.TextIOWrapper)
        out.write(text)
    assert ravelin.decompress(path.read_bytes()) == text.encode()
    with ravelin.open(path, "rt", encoding="utf-8") as stored:   # universal newlines
        assert stored.read() == "ünïcode line\nsecond\nthird"
    with ravelin.open(path, "rt", encoding="ascii", errors="replace") as stored:
        assert stored.readline() == "\ufffd\ufffdn\ufffd\ufffdcode line\n"
    with pytest.raises(ValueError):
        ravelin.open(path, "rb", encoding="utf-8")
    with pytest.raises(ValueError):
        ravelin.open(path, "rbt")
    with pytest.raises(ValueError):
        ravelin.open(path, "ab")


def test_tarfile_and_copyfileobj_both_ways(tmp_path):
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    contents = {"a.txt": sample(150000), "sub/b.bin": os.urandom(70000), "sub/empty": b""}
    for name, content in contents.items():
        (tree / name).write_bytes(content)

    def members(archive, mode):
        with ravelin.open(archive) as stored, tarfile.open(fileobj=stored, mode=mode) as tar:
            return {m.name: tar.extractfile(m).read() for m in tar if m.isfile()}

    expected = {"t/" + name: content for name, content in contents.items()}
    for mode in ("w|", "w"):   # a stream, and a tar that asks tell()
        path = tmp_path / ("%s.tar.frw" % mode[0:1] if mode == "w" else "stream.tar.frw")
        with ravelin.open(path, "wb") as out, tarfile.open(fileobj=out, mode=mode) as tar:
            tar.add(tree, arcname="t")
        assert members(path, "r|") == expected

    # ArchiveWriter is a file object too: tarfile's "w" and a text layer.
    with ravelin.ArchiveWriter(tmp_path / "aw.tar.frw", "aw.tar") as out:
        assert out.writable() and not out.readable() and out.tell() == 0
        with tarfile.open(fileobj=out, mode="w") as tar:
            tar.add(tree, arcname="t")
    assert members(tmp_path / "aw.tar.frw", "r|") == expected
    text = io.TextIOWrapper(ravelin.ArchiveWriter(tmp_path / "aw.txt.frw", "aw.txt"),
                            encoding="utf-8")
    text.writelines(["ä line\n", "another\n"])
    text.close()
    assert ravelin.decompress((tmp_path / "aw.txt.frw").read_bytes()) == "ä line\nanother\n".encode()

    source = tmp_path / "big"
    source.write_bytes(sample(1_000_000))
    with open(source, "rb") as given, ravelin.open(tmp_path / "big.frw", "wb") as out:
        shutil.copyfileobj(given, out)
    with ravelin.open(tmp_path / "big.frw") as stored, open(tmp_path / "back", "wb") as back:
        shutil.copyfileobj(stored, back)
    assert (tmp_path / "back").read_bytes() == source.read_bytes()


def _cut_in_the_second_block(archive):
    return archive[:len(archive) // 2]


def _flip_in_the_second_block(archive):
    damaged = bytearray(archive)
    damaged[len(archive) // 2] ^= 0x10
    return bytes(damaged)


@pytest.mark.parametrize("damage, error", [
    (_cut_in_the_second_block, ravelin.Truncated),
    (_flip_in_the_second_block, ravelin.ChecksumMismatch),
    (lambda archive: b"not an archive at all" + archive, ravelin.BadSignature),
    (lambda archive: archive + b"\x11\x00\x00", ravelin.Truncated),
])
def test_damage_raises_where_it_is_found_and_again(damage, error):
    data = os.urandom(100000)    # two blocks of bytes that do not compress
    damaged = damage(ravelin.pack_bytes(data, "d"))
    for read in (lambda f: f.read(65536), lambda f: f.read1(),
                 lambda f: f.readline(), lambda f: f.read(1000000)):
        given = []
        with ravelin.open(io.BytesIO(damaged), threads=2) as stored:
            with pytest.raises(error) as raised:
                while True:
                    piece = read(stored)
                    if not piece:
                        break
                    given.append(piece)
            with pytest.raises(error):
                read(stored)
        got = b"".join(given)
        assert got == data[:len(got)]
        assert raised.value.offset is not None
    with pytest.raises(error):
        ravelin.decompress(damaged)


def test_read_archive_and_decompress_hold_one_copy():
    size = 24 << 20
    data = sample(1 << 20) * 24
    archive = ravelin.pack_bytes(data, "big", threads=0)
    del data
    for call in (lambda: [c for _, c in ravelin.read_archive(archive)][0],
                 lambda: ravelin.decompress(archive)):
        tracemalloc.start()
        try:
            content = call()
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert len(content) == size
        # The file itself, grown a quarter at a time: no second copy.
        assert peak < size * 1.3, peak
        del content


# The peak resident size of this process image: VmHWM starts afresh at
# exec, where getrusage's ru_maxrss keeps the parent's peak on Linux.
_STREAMING = textwrap.dedent("""
    import sys
    import ravelin
    with ravelin.open(sys.argv[1]) as stored:
        total = 0
        while True:
            piece = stored.read(65536)
            if not piece:
                break
            total += len(piece)
    with open("/proc/self/status") as status:
        peak = [line.split()[1] for line in status if line.startswith("VmHWM:")][0]
    print(total, peak)
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/status"),
                    reason="the peak resident size is read from /proc/self/status")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's shadow memory and quarantine count "
                           "in the resident size")
def test_reading_a_gigabyte_stays_under_64_mb(tmp_path):
    # An archive of 1 GiB of stored bytes, written by streaming compressible
    # bytes (in bounded memory too); read back in a fresh interpreter, whose
    # peak resident size is all that reading took.
    size = 1 << 30
    path = tmp_path / "gigabyte.frw"
    piece = sample(1 << 20)
    with ravelin.open(path, "wb") as out:
        for i in range(size >> 20):
            out.write(piece)
    try:
        result = subprocess.run([sys.executable, "-c", _STREAMING, str(path)],
                                stdout=subprocess.PIPE, check=True,
                                env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        total, peak_kib = map(int, result.stdout.split())
    finally:
        path.unlink()
    assert total == size
    assert peak_kib < 64 * 1024, "peak RSS %d KiB" % peak_kib
