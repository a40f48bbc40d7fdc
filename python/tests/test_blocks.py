# Blocks: the bytes of the format, every level both ways, every kind of
# buffer, and every failure told apart by its class.
import array
import mmap
import os
import threading

import pytest

import ravelin
from conftest import sample

LEVELS = [ravelin.LEVEL_FAST, 1, 2, 3, 6, 9]


@pytest.mark.parametrize("data, level, block", [
    (b"", 2, b""),
    (b"a", 1, b"\x00a"),
    (b"abc", 2, b"\x02abc"),
    (b"abc", 9, b"\x02abc"),
])
def test_compress_writes_the_format_bytes(data, level, block):
    assert ravelin.compress_block(data, level) == block


@pytest.mark.parametrize("block, expanded", [
    (b"\x02abc\x80\x02", b"abcabcabc"),         # level 1
    (b"\x22abc\x80\x02", b"abcabcabc"),         # level 2
    (b"\x20a\xe0\xff\x24\x00", b"a" * 301),     # a level-2 long match
    (b"", b""),
])
def test_decompress_reads_the_format_bytes(block, expanded):
    assert ravelin.decompress_block(block, 1000) == expanded
    assert ravelin.decompress_block(block, len(expanded)) == expanded


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("size", [1, 31, 32, 16383, 16384, 65536, 200001])
def test_round_trips(level, size):
    data = sample(size, seed=size)
    block = ravelin.compress_block(data, level=level)
    assert len(block) <= ravelin.compress_bound(size)
    assert ravelin.decompress_block(block, size) == data


def test_every_buffer_kind_is_taken():
    data = sample(50000)
    block = ravelin.compress_block(data)
    with mmap.mmap(-1, len(data)) as mapped:
        mapped.write(data)
        kinds = [bytearray(data), memoryview(data), array.array("B", data),
                 memoryview(b"xx" + data + b"yy")[2:-2], mapped]
        for kind in kinds:
            assert ravelin.compress_block(kind) == block
        assert ravelin.decompress_block(bytearray(block), len(data)) == data
        assert ravelin.decompress_block(memoryview(block), max_size=len(data)) == data


@pytest.mark.parametrize("call, error", [
    (lambda: ravelin.compress_block(b"abc", 0), ravelin.BadLevel),
    (lambda: ravelin.compress_block(b"abc", 10), ravelin.BadLevel),
    (lambda: ravelin.compress_block(b"abc", 2**40), ravelin.BadLevel),
    (lambda: ravelin.decompress_block(ravelin.compress_block(sample(100)), 99),
     ravelin.OutputTooSmall),
    (lambda: ravelin.decompress_block(b"\x40\x61", 10), ravelin.CorruptBlock),
    (lambda: ravelin.decompress_block(b"\x02abc\x80\x09", 100), ravelin.CorruptBlock),
    (lambda: ravelin.decompress_block(b"abc", -1), ValueError),
    (lambda: ravelin.decompress_block(b"abc", 2**31), ValueError),
    (lambda: ravelin.compress_block("text"), TypeError),
    (lambda: ravelin.compress_block(memoryview(b"abcd")[::2]), BufferError),
    (lambda: ravelin.compress_block(b"abc", levels=2), TypeError),
    (lambda: ravelin.compress_block(b"abc", 2, level=2), TypeError),
])
def test_failures_are_told_apart(call, error):
    with pytest.raises(error):
        call()


def test_errors_name_their_status():
    with pytest.raises(ravelin.Error) as failure:
        ravelin.decompress_block(b"\x40\x61", 10)
    assert failure.value.status == -5
    assert failure.value.status_name == "RAVELIN_ERROR_CORRUPT_BLOCK"
    assert isinstance(failure.value, ravelin.CorruptBlock)
    assert issubclass(ravelin.BadLevel, ValueError)
    assert issubclass(ravelin.ChecksumMismatch, ravelin.ArchiveDamage)


def test_threads_share_nothing():
    # Large blocks let the GIL go: eight threads at once must each get
    # exactly the bytes one thread gets.
    inputs = [sample(300000 + i * 4099, seed=i) for i in range(8)]
    expected = [ravelin.compress_block(data, 2) for data in inputs]
    results = [None] * 8

    def work(i):
        for _ in range(3):
            block = ravelin.compress_block(inputs[i], 2)
            results[i] = (block == expected[i] and
                          ravelin.decompress_block(block, len(inputs[i])) == inputs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results)


def _resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * mmap.PAGESIZE


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_no_call_keeps_what_it_made():
    # A reference kept by mistake on any path, failures included, would
    # hold on to every one of these 10 KB results: about 100 MB a path.
    import io
    data = sample(10000)
    block = ravelin.compress_block(data)
    archive = ravelin.pack_bytes(data, "f")

    def every_path():
        ravelin.compress_block(data, 1)
        ravelin.decompress_block(block, len(data))
        for call in (lambda: ravelin.decompress_block(block, len(data) - 1),
                     lambda: ravelin.compress_block(data, 0),
                     lambda: list(ravelin.read_archive(archive[:-5]))):
            try:
                call()
            except ravelin.Error:
                pass
        list(ravelin.read_archive(io.BytesIO(archive), threads=1))
        writer = ravelin.ArchiveWriter(io.BytesIO(), "f", threads=1)
        writer.write(data)
        writer.close()

    for _ in range(300):
        every_path()
    before = _resident_bytes()
    for _ in range(10000):
        every_path()
    assert _resident_bytes() - before < 32 << 20
