# Archives: the bytes ferrow writes, the files deferrow extracts, the
# command line's safety rules, and every kind of source.
import array
import io
import os
import random
import stat
import threading

import pytest

import ravelin
from conftest import corpus_files, run, sample, tree

EMPTY_A = bytes.fromhex("89465257 0D0A1A0A"
                        "0100 0000 0C000000 6400D600 00000000"
                        "00000000 00000000 0200 6100")
ABC_A = bytes.fromhex("89465257 0D0A1A0A"
                      "0100 0000 0C000000 6700FA00 00000000"
                      "03000000 00000000 0200 6100"
                      "1100 0000 03000000 27014D02 03000000 616263")


@pytest.mark.parametrize("data, archive", [(b"", EMPTY_A), (b"abc", ABC_A)])
def test_archives_hold_the_format_bytes(data, archive):
    assert ravelin.pack_bytes(data, "a") == archive
    assert list(ravelin.read_archive(archive)) == [("a", data)]


@pytest.mark.parametrize("level", [ravelin.LEVEL_FAST, 1, 2, 6])
@pytest.mark.parametrize("size", [0, 31, 65536, 65537, 300000])
def test_pack_writes_what_ferrow_writes(tmp_path, ferrow, level, size, monkeypatch):
    (tmp_path / "in.txt").write_bytes(sample(size, seed=size))
    option = {ravelin.LEVEL_FAST: ["--fast"], 1: ["-1"], 2: [], 6: ["-6"]}[level]
    assert run(ferrow, "-q", *option, "in.txt", "by-ferrow.frw", cwd=tmp_path).returncode == 0
    expected = (tmp_path / "by-ferrow.frw").read_bytes()
    for threads in (1, 3):
        target = tmp_path / ("by-python-%d.frw" % threads)
        monkeypatch.chdir(tmp_path)
        assert ravelin.pack("in.txt", target.name, level=level, threads=threads) == len(expected)
        assert target.read_bytes() == expected
    assert ravelin.pack_bytes(sample(size, seed=size), "in.txt", level) == expected


@pytest.mark.parametrize("given, stored", [
    ("sub/plain.txt", "sub/plain.txt"),      # a slash is kept
    ("./sub/plain.txt", "./sub/plain.txt"),
    ("sub/back\\slash", "slash"),            # cut after the last backslash
])
def test_pack_stores_the_name_as_ferrow_does(tmp_path, ferrow, given, stored, monkeypatch):
    (tmp_path / "sub").mkdir()
    (tmp_path / given).write_bytes(b"x" * 100)
    monkeypatch.chdir(tmp_path)
    ravelin.pack(given, "p.frw")
    assert run(ferrow, "-q", given, "f.frw", cwd=tmp_path).returncode == 0
    assert (tmp_path / "p.frw").read_bytes() == (tmp_path / "f.frw").read_bytes()
    assert [name for name, _ in ravelin.read_archive("p.frw")] == [stored]


def test_pack_passes_on_mode_and_time(tmp_path):
    source = tmp_path / "in"
    source.write_bytes(sample(1000))
    os.chmod(source, 0o640)
    os.utime(source, ns=(1_000_000_000, 1_234_567_891_011_121_314))
    ravelin.pack(source, tmp_path / "in.frw")
    status = os.stat(tmp_path / "in.frw")
    assert stat.S_IMODE(status.st_mode) == 0o640
    assert status.st_mtime_ns == 1_234_567_891_011_121_314


def _fifo(path):
    os.mkfifo(path)
    return path


def _sparse(path, size):
    with open(path, "wb") as file:
        file.truncate(size)
    return path


@pytest.mark.parametrize("make_input, error", [
    (lambda d: d / "missing", FileNotFoundError),
    (lambda d: d, ravelin.BadArgument),                       # a directory
    (lambda d: _fifo(d / "fifo"), ravelin.BadArgument),       # never blocks
    (lambda d: _sparse(d / "huge", 2**31), ravelin.InputTooLarge),
    (lambda d: (d / "old.frw").write_bytes(ABC_A) and d / "old.frw",
     ravelin.BadArgument),                                    # already an archive
    (lambda d: (d / "x\\").write_bytes(b"1") and d / "x\\",
     ravelin.BadArgument),                                    # no name to unpack
])
def test_pack_refuses_what_ferrow_refuses(tmp_path, make_input, error):
    source = make_input(tmp_path)
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(error):
        ravelin.pack(source, tmp_path / "out.frw")
    assert sorted(os.listdir(tmp_path)) == before  # nothing created


def test_pack_never_overwrites(tmp_path):
    (tmp_path / "in").write_bytes(b"new")
    for existing in ["out.frw", "dangling"]:
        if existing == "dangling":
            os.symlink(tmp_path / "nowhere", tmp_path / existing)
        else:
            (tmp_path / existing).write_bytes(b"precious")
        with pytest.raises(FileExistsError):
            ravelin.pack(tmp_path / "in", tmp_path / existing)
    assert (tmp_path / "out.frw").read_bytes() == b"precious"
    assert not (tmp_path / "nowhere").exists()
    assert sorted(os.listdir(tmp_path)) == ["dangling", "in", "out.frw"]


def test_a_failed_pack_leaves_nothing(tmp_path):
    (tmp_path / "in").write_bytes(b"abc")
    with pytest.raises(FileNotFoundError):
        ravelin.pack(tmp_path / "in", tmp_path / "no-such-dir" / "out.frw")
    with pytest.raises(ravelin.BadLevel):
        ravelin.pack(tmp_path / "in", tmp_path / "out.frw", level=12)
    assert sorted(os.listdir(tmp_path)) == ["in"]


def test_pack_bytes_refuses_names_no_file_can_take():
    for name in ["", "dir/", ".", "a/..", "x\\"]:
        with pytest.raises(ravelin.BadArgument):
            ravelin.pack_bytes(b"abc", name)
    with pytest.raises(ravelin.BadArgument):
        ravelin.pack_bytes(b"abc", "nul\0inside")


def test_unpack_extracts_what_deferrow_extracts(tmp_path, ferrow, deferrow):
    names = ["one.txt", "two.bin", "empty"]
    contents = [sample(150000), os.urandom(70000), b""]
    archive = b""
    for name, content in zip(names, contents):
        archive += ravelin.pack_bytes(content, name)
    (tmp_path / "joined.frw").write_bytes(archive)
    os.utime(tmp_path / "joined.frw", ns=(0, 1_500_000_000_123_456_789))
    for side in ("by-deferrow", "by-python"):
        (tmp_path / side).mkdir()
    assert run(deferrow, "-q", "../joined.frw", cwd=tmp_path / "by-deferrow").returncode == 0
    extracted = ravelin.unpack(tmp_path / "joined.frw", tmp_path / "by-python")
    assert extracted == [str(tmp_path / "by-python" / n) for n in names]
    assert tree(tmp_path / "by-python") == tree(tmp_path / "by-deferrow") == dict(zip(names, contents))
    for name in names:
        ours = os.stat(tmp_path / "by-python" / name)
        theirs = os.stat(tmp_path / "by-deferrow" / name)
        assert (ours.st_mode, ours.st_mtime_ns) == (theirs.st_mode, theirs.st_mtime_ns)


def test_unpack_keeps_to_the_directory_and_never_overwrites(tmp_path):
    archive = (ravelin.pack_bytes(b"first", "../../escape") +
               ravelin.pack_bytes(b"second", "/etc/kept") +
               ravelin.pack_bytes(b"third", "dir\\win") +
               ravelin.pack_bytes(b"fourth", "kept"))
    target = tmp_path / "target"
    target.mkdir()
    (target / "kept").write_bytes(b"precious")
    os.symlink(tmp_path / "outside", target / "win")
    with pytest.raises(FileExistsError) as failure:
        ravelin.unpack(archive, target)
    assert tree(target) == {"escape": b"first", "kept": b"precious"}
    assert not (tmp_path / "outside").exists()
    assert len(failure.value.problems) == 3
    assert failure.value.extracted == [str(target / "escape")]


@pytest.mark.parametrize("wrap", [
    lambda data, path: data,
    lambda data, path: bytearray(data),
    lambda data, path: memoryview(data),
    lambda data, path: path,
    lambda data, path: str(path),
    lambda data, path: io.BytesIO(data),
    lambda data, path: open(path, "rb", buffering=0),
    lambda data, path: io.BufferedReader(io.BytesIO(data), buffer_size=7),
    lambda data, path: array.array("B", data),
])
def test_read_archive_takes_every_source(tmp_path, wrap):
    files = [("a/b.txt", sample(200000)), ("c", b""), ("d", sample(65536, seed=3))]
    archive = b"".join(ravelin.pack_bytes(content, name) for name, content in files)
    path = tmp_path / "x.frw"
    path.write_bytes(archive)
    source = wrap(archive, path)
    for threads in (None, 1, 4):
        if hasattr(source, "seek"):
            source.seek(0)
        assert list(ravelin.read_archive(source, threads=threads)) == files


def test_read_archive_refuses_files_above_a_limit():
    archive = ravelin.pack_bytes(b"small", "a") + ravelin.pack_bytes(sample(100000), "b")
    given = []
    with pytest.raises(ravelin.InputTooLarge, match="b announces 100000 bytes"):
        for name, content in ravelin.read_archive(archive, max_file_size=99999):
            given.append(name)
    assert given == ["a"]
    assert [n for n, _ in ravelin.read_archive(archive, max_file_size=100000)] == ["a", "b"]


def test_read_archive_from_a_pipe(tmp_path):
    data = sample(500000)
    archive = ravelin.pack_bytes(data, "piped")
    reading, writing = os.pipe()

    def feed():
        with os.fdopen(writing, "wb") as pipe:
            for i in range(0, len(archive), 4096):
                pipe.write(archive[i:i + 4096])

    feeder = threading.Thread(target=feed)
    feeder.start()
    with os.fdopen(reading, "rb") as pipe:
        assert list(ravelin.read_archive(pipe, threads=3)) == [("piped", data)]
    feeder.join()


def test_a_failing_source_raises_its_own_error():
    class Failing(io.RawIOBase):
        def __init__(self, data):
            self.data = data

        def read(self, n=-1):
            if not self.data:
                raise OSError(5, "device gone")
            piece, self.data = self.data[:n], self.data[n:]
            return piece

    archive = ravelin.pack_bytes(sample(300000), "f")
    with pytest.raises(OSError, match="device gone"):
        list(ravelin.read_archive(Failing(archive[:100000])))


def test_an_interrupted_unpack_removes_the_file_it_was_writing(tmp_path):
    class Interrupting(io.RawIOBase):
        def __init__(self, data):
            self.data = data

        def read(self, n=-1):
            if len(self.data) < 200000:
                raise KeyboardInterrupt
            piece, self.data = self.data[:n], self.data[n:]
            return piece

    archive = ravelin.pack_bytes(b"done", "first") + ravelin.pack_bytes(sample(400000), "second")
    with pytest.raises(KeyboardInterrupt):
        ravelin.unpack(Interrupting(archive), tmp_path)
    assert tree(tmp_path) == {"first": b"done"}


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: p.name)
def test_corpus_round_trips(tmp_path, path, monkeypatch):
    data = path.read_bytes()
    for level in (1, 2, 9):
        block = ravelin.compress_block(data, level)
        assert ravelin.decompress_block(block, len(data)) == data
    monkeypatch.chdir(path.parent)
    ravelin.pack(path.name, tmp_path / "a.frw")
    assert ravelin.unpack(tmp_path / "a.frw", tmp_path) == [str(tmp_path / path.name)]
    assert (tmp_path / path.name).read_bytes() == data
    assert list(ravelin.read_archive(ravelin.pack_bytes(data, path.name, 6))) == [(path.name, data)]


def _pieces(data, rng):
    at = 0
    while at < len(data):
        step = rng.choice([1, 7, 4096, 65535, 65536, 65537, 1 << 20])
        yield data[at:at + step]
        at += step


@pytest.mark.parametrize("size", [0, 5, 65536, 1_500_000])
@pytest.mark.parametrize("known", [False, True])
def test_archive_writer_writes_what_pack_bytes_writes(tmp_path, size, known):
    data = sample(size, seed=size)
    expected = ravelin.pack_bytes(data, "stream.log")
    rng = random.Random(size)
    for threads in (1, 4):
        path = tmp_path / ("%d.frw" % threads)
        with ravelin.ArchiveWriter(path, "stream.log", threads=threads,
                                   size=len(data) if known else None) as archive:
            for piece in _pieces(data, rng):
                assert archive.write(memoryview(piece)) == len(piece)
        assert archive.length == len(expected)
        assert path.read_bytes() == expected
        assert sorted(os.listdir(tmp_path)) == sorted(
            "%d.frw" % t for t in (1, 4) if t <= threads)
    held = io.BytesIO(b"before:")
    held.seek(0, io.SEEK_END)
    with ravelin.ArchiveWriter(held, "stream.log", size=len(data) if known else None) as archive:
        for piece in _pieces(data, rng):
            archive.write(piece)
    assert held.getvalue() == b"before:" + expected


def test_archive_writer_streams_into_a_pipe_when_the_size_is_known(tmp_path):
    data = sample(300000)
    reading, writing = os.pipe()
    got = []
    drain = threading.Thread(target=lambda: got.append(os.fdopen(reading, "rb").read()))
    drain.start()
    with os.fdopen(writing, "wb") as pipe:
        with pytest.raises(ravelin.NotSeekable):
            ravelin.ArchiveWriter(pipe, "p")  # the entry could not be patched
        with ravelin.ArchiveWriter(pipe, "p", size=len(data)) as archive:
            archive.write(data)
    drain.join()
    assert got == [ravelin.pack_bytes(data, "p")]


def test_a_failed_archive_writer_leaves_nothing(tmp_path):
    target = tmp_path / "out.frw"
    with pytest.raises(ravelin.InputShorter):
        with ravelin.ArchiveWriter(target, "f", size=10) as archive:
            archive.write(b"123")
    with pytest.raises(ravelin.InputLonger):
        with ravelin.ArchiveWriter(target, "f", size=2) as archive:
            archive.write(b"123")
    with pytest.raises(ZeroDivisionError):
        with ravelin.ArchiveWriter(target, "f") as archive:
            archive.write(b"123")
            1 / 0
    archive = ravelin.ArchiveWriter(target, "f")
    archive.write(b"dropped unclosed")
    del archive
    assert os.listdir(tmp_path) == []
    target.write_bytes(b"precious")
    with pytest.raises(FileExistsError):
        ravelin.ArchiveWriter(target, "f")
    with pytest.raises(ravelin.BadLevel):
        ravelin.ArchiveWriter(tmp_path / "other.frw", "f", level=0)
    assert os.listdir(tmp_path) == ["out.frw"]
    assert target.read_bytes() == b"precious"


def test_an_archive_writer_reports_its_file_objects_failure():
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(28, "No space left on device")

    archive = ravelin.ArchiveWriter(Full(), "f", size=200000)
    with pytest.raises(OSError, match="No space left"):
        archive.write(sample(200000))
        archive.close()
    assert archive.closed
    with pytest.raises(ValueError):
        archive.write(b"more")


def test_a_call_from_a_second_thread_is_refused_alone(tmp_path):
    # The first thread's write waits inside the file object's write, with
    # the writer busy; the second thread's calls are refused, and the
    # archive goes on whole.
    entered, go_on = threading.Event(), threading.Event()

    class Slow(io.BytesIO):
        def write(self, data):
            entered.set()
            assert go_on.wait(10)
            return super().write(data)

    data = sample(300000)
    target = Slow()
    archive = ravelin.ArchiveWriter(target, "f", threads=1, size=len(data))
    first = threading.Thread(target=archive.write, args=(data,))
    first.start()
    assert entered.wait(10)
    for call in (lambda: archive.write(b"intruder"), archive.close, archive.abort):
        with pytest.raises(RuntimeError, match="in use"):
            call()
    go_on.set()
    first.join()
    archive.close()
    assert target.getvalue() == ravelin.pack_bytes(data, "f")


@pytest.mark.parametrize("mask", [0o022, 0o077, 0o002])
def test_a_written_archive_has_the_bits_of_a_new_file(tmp_path, mask):
    old = os.umask(mask)
    try:
        with ravelin.ArchiveWriter(tmp_path / "w.frw", "w") as archive:
            archive.write(b"data")
        assert stat.S_IMODE(os.stat(tmp_path / "w.frw").st_mode) == 0o666 & ~mask
        with ravelin.open(tmp_path / "o.frw", "wb") as out:
            out.write(b"data")
    finally:
        os.umask(old)
    assert stat.S_IMODE(os.stat(tmp_path / "o.frw").st_mode) == 0o666 & ~mask
