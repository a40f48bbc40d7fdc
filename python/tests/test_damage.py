# Damaged archives: the package decides as deferrow does. For every damaged
# archive, unpack leaves exactly the files deferrow leaves, byte for byte,
# and raises exactly when deferrow fails; read_archive raises then too, and
# every file it gave before is one deferrow got whole.
import os
import random
import struct

import pytest

import ravelin
from conftest import run, sample, tree

SIGNATURE = bytes.fromhex("894652570D0A1A0A")


def chunks(archive):
    """(offset, length) of the signatures and chunks of an undamaged
    archive, in order."""
    spans, at = [], 0
    while at < len(archive):
        if archive[at:at + 8] == SIGNATURE:
            spans.append((at, 8))
            at += 8
            continue
        payload = struct.unpack_from("<I", archive, at + 4)[0]
        spans.append((at, 16 + payload))
        at += 16 + payload
    return spans


def base_archives():
    """Two archives of ferrow's bytes: a file of several blocks; members
    joined, with a last block short enough to be stored and an empty
    file."""
    big = ravelin.pack_bytes(sample(140000, seed=7), "big.txt")
    small = ravelin.pack_bytes(b"tail" * 5, "small")
    empty = ravelin.pack_bytes(b"", "empty")
    mixed = ravelin.pack_bytes(sample(65536 + 20, seed=9), "mixed", 1)
    return {"big": big, "joined": small + empty + mixed + big.replace(b"big.txt", b"big.tx2")}


def variants(archive, rng):
    """Damaged copies: cut, changed bytes, chunks left out, repeated and
    swapped."""
    spans = chunks(archive)
    cut_points = set(range(0, 80))
    for at, length in spans:
        cut_points.update(range(max(0, at - 3), min(len(archive), at + 20)))
    cut_points.update(rng.sample(range(len(archive)), 25))
    for length in sorted(cut_points):
        yield "cut at %d" % length, archive[:length]
    positions = set()
    for at, length in spans:
        positions.update(range(at, min(at + 26, at + length)))
    positions.update(rng.sample(range(len(archive)), 40))
    for position in sorted(positions):
        damaged = bytearray(archive)
        damaged[position] ^= 1 << rng.randrange(8)
        yield "bit at %d" % position, bytes(damaged)
    for i, (at, length) in enumerate(spans):
        yield "chunk %d left out" % i, archive[:at] + archive[at + length:]
        yield "chunk %d repeated" % i, archive[:at + length] + archive[at:]
        if i + 1 < len(spans):
            nat, nlength = spans[i + 1]
            yield ("chunks %d and %d swapped" % (i, i + 1),
                   archive[:at] + archive[nat:nat + nlength] + archive[at:at + length] +
                   archive[nat + nlength:])


def cases():
    rng = random.Random(19)
    for base, archive in base_archives().items():
        for what, damaged in variants(archive, rng):
            yield pytest.param(damaged, id="%s: %s" % (base, what))


def last_component(name):
    return name.replace("\\", "/").rsplit("/", 1)[-1]


@pytest.mark.parametrize("damaged", list(cases()))
def test_the_package_decides_as_deferrow(tmp_path, deferrow, damaged):
    threads = 1 + len(damaged) % 3  # each count meets every kind of damage
    path = tmp_path / "damaged.frw"
    path.write_bytes(damaged)
    os.utime(path, ns=(0, 1_600_000_000_000_000_000))
    ours, theirs = tmp_path / "python", tmp_path / "deferrow"
    ours.mkdir()
    theirs.mkdir()
    deferrow_failed = run(deferrow, "-q", path, cwd=theirs).returncode != 0
    try:
        ravelin.unpack(path, ours, threads=threads)
        unpack_failed = False
    except (ravelin.ArchiveDamage, FileExistsError):
        unpack_failed = True
    assert unpack_failed == deferrow_failed
    assert tree(ours) == tree(theirs)

    whole = tree(theirs)
    given = []
    try:
        for name, content in ravelin.read_archive(damaged, threads=threads):
            given.append((name, content))
        read_failed = False
    except ravelin.ArchiveDamage:
        read_failed = True
    assert read_failed == deferrow_failed
    for name, content in given:
        assert whole.get(last_component(name)) == content


def _with_byte(archive, position, value):
    damaged = bytearray(archive)
    damaged[position] = value
    return bytes(damaged)


ONE = ravelin.pack_bytes(sample(70000), "one")   # entry, a whole block, a short one
ENTRY_END = chunks(ONE)[1][0] + chunks(ONE)[1][1]
FIRST_DATA = chunks(ONE)[2]
SECOND_DATA = chunks(ONE)[3]


@pytest.mark.parametrize("damaged, error, message", [
    (b"PK\x03\x04 not an archive", ravelin.BadSignature, "is not a ferrow archive"),
    (ONE[:-1], ravelin.Truncated, "the archive is cut off"),
    (ONE + b"\x11\x00", ravelin.Truncated, "the archive is cut off"),
    (_with_byte(ONE, 30, ONE[30] ^ 4), ravelin.ChecksumMismatch, "checksum mismatch!"),
    (_with_byte(ONE, FIRST_DATA[0] + 40, ONE[FIRST_DATA[0] + 40] ^ 4),
     ravelin.ChecksumMismatch, "checksum mismatch. Skipped."),
    (ONE[:SECOND_DATA[0]], ravelin.FileShorter, "is incomplete"),
    (ONE + ONE[SECOND_DATA[0]:], ravelin.FileLonger, "is longer than its entry"),
    (ONE[:8] + ONE[ENTRY_END:], ravelin.DataWithoutFile, "belong to no file entry"),
    (_with_byte(ONE, FIRST_DATA[0] + 2, 7), ravelin.UnknownMethod,
     "unknown compression method (7)"),
    (ONE[:8], ravelin.NoFileEntry, "the archive holds no file entry"),
    (ONE + ONE[:8], ravelin.NoFileEntry, "joined archive 2 holds no file entry"),
])
def test_each_damage_has_its_class(tmp_path, deferrow, damaged, error, message):
    path = tmp_path / "damaged.frw"
    path.write_bytes(damaged)
    result = run(deferrow, path, cwd=tmp_path)
    assert result.returncode != 0
    assert message in (result.stdout + result.stderr).decode()
    with pytest.raises(error) as failure:
        list(ravelin.read_archive(damaged))
    assert failure.value.offset is not None
    (tmp_path / "out").mkdir()
    with pytest.raises(error) as failure:
        ravelin.unpack(damaged, tmp_path / "out")
    assert isinstance(failure.value.problems[0], error)


@pytest.mark.parametrize("damaged", list(cases()))
def test_a_stream_stops_where_deferrow_c_finds_damage(tmp_path, deferrow, damaged):
    # ravelin.open gives the stored bytes that `deferrow -c` writes: all of
    # them when it succeeds; when it fails, the stream raises, having given
    # only verified bytes, which begin what deferrow wrote.
    path = tmp_path / "damaged.frw"
    path.write_bytes(damaged)
    result = run(deferrow, "-q", "-c", path)
    given = []
    try:
        with ravelin.open(path, threads=1 + len(damaged) % 3) as stored:
            while True:
                piece = stored.read(50000)
                if not piece:
                    break
                given.append(piece)
        failed = False
    except ravelin.ArchiveDamage:
        failed = True
    got = b"".join(given)
    assert failed == (result.returncode != 0)
    if failed:
        assert result.stdout.startswith(got)
    else:
        assert got == result.stdout
