# The Python binding over the shared library: the archive bytes it writes,
# blocks both ways, every failure told apart, and use from several threads.
import threading

import pytest

import ravelin

EMPTY_A = bytes.fromhex("89465257 0D0A1A0A"
                        "0100 0000 0C000000 6400D600 00000000"
                        "00000000 00000000 0200 6100")
ABC_A = bytes.fromhex("89465257 0D0A1A0A"
                      "0100 0000 0C000000 6700FA00 00000000"
                      "03000000 00000000 0200 6100"
                      "1100 0000 03000000 27014D02 03000000 616263")


def sample(size):
    text = b"Where the hash finds a repeat, a match; elsewhere literals. "
    return (text * (size // len(text) + 1))[:size]


def test_version():
    assert ravelin.version() == "0.1.0"


@pytest.mark.parametrize("data, archive", [(b"", EMPTY_A), (b"abc", ABC_A)])
def test_pack_writes_the_format_bytes(data, archive):
    assert ravelin.pack(data, "a") == archive
    assert ravelin.unpack(archive) == [("a", data)]


@pytest.mark.parametrize("level", [1, 2])
@pytest.mark.parametrize("size", [0, 1, 3, 31, 32, 65536, 65537, 200000])
def test_round_trips(level, size):
    data = sample(size)
    block = ravelin.compress(data, level)
    assert len(block) <= ravelin.compress_bound(size)
    assert ravelin.decompress(block, size) == data
    assert ravelin.unpack(ravelin.pack(data, "f.txt", level)) == [("f.txt", data)]


def test_joined_archives_read_as_one():
    joined = ravelin.pack(b"first", "one") + ravelin.pack(sample(70000), "two")
    assert ravelin.unpack(joined) == [("one", b"first"), ("two", sample(70000))]


@pytest.mark.parametrize("call, name", [
    (lambda: ravelin.decompress(ravelin.compress(sample(100)), 99),
     "RAVELIN_ERROR_OUTPUT_TOO_SMALL"),
    (lambda: ravelin.decompress(b"\x40\x61", 1), "RAVELIN_ERROR_CORRUPT_BLOCK"),
    (lambda: ravelin.compress(b"abc", level=0), "RAVELIN_ERROR_BAD_LEVEL"),
    (lambda: ravelin.unpack(b"not an archive"), "RAVELIN_ERROR_BAD_SIGNATURE"),
    (lambda: ravelin.unpack(ABC_A[:-1]), "RAVELIN_ERROR_TRUNCATED"),
    (lambda: ravelin.unpack(ABC_A[:-1] + b"d"), "RAVELIN_ERROR_CHECKSUM_MISMATCH"),
])
def test_failures_are_told_apart(call, name):
    with pytest.raises(ravelin.RavelinError) as failure:
        call()
    assert failure.value.name == name


def test_separate_objects_on_several_threads():
    results = [None] * 8

    def work(i):
        data = sample(100000 + i * 7919)
        results[i] = ravelin.unpack(ravelin.pack(data, "t%d" % i)) == [("t%d" % i, data)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results)
