# The numcodecs codec: its chunks are ravelin.compress's archives, numcodecs
# finds it by its id through the entry point in a fresh interpreter, and
# Zarr and a dask.distributed cluster of worker processes write and read
# arrays with it.
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest

import ravelin
from conftest import run, sample

numpy = pytest.importorskip("numpy", reason="the codec tests need numpy (python3-numpy)")
pytest.importorskip("numcodecs", reason="the codec tests need numcodecs (python3-numcodecs)")
from ravelin.numcodecs import Ravelin  # noqa: E402


def _fresh_python(script, timeout):
    """Runs script in a new interpreter that finds what this one finds,
    and gives what it printed; bounded in time."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)], stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=timeout,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p)))
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode()


def _arrays():
    rng = numpy.random.default_rng(5)
    return [
        numpy.frombuffer(sample(300000), dtype="u1"),
        numpy.arange(100000, dtype="<f8").reshape(100, 1000),
        numpy.cumsum(rng.integers(-3, 4, size=(64, 64, 8)), axis=0).astype(">i4"),
        rng.random(70000).astype("f4"),
        numpy.zeros(0, dtype="i2"),
        numpy.array([(1, 2.5), (3, 4.5)], dtype=[("a", "<i8"), ("b", "<f4")]),
    ]


@pytest.mark.parametrize("level", [ravelin.LEVEL_FAST, 1, 2, 6])
def test_chunks_are_archives_of_the_arrays_bytes(level):
    codec = Ravelin(level=level)
    for array in _arrays():
        encoded = codec.encode(array)
        assert encoded == ravelin.compress(array.tobytes(), level=level, name="chunk")
        assert codec.decode(encoded) == array.tobytes()
        out = numpy.empty_like(array)
        assert codec.decode(encoded, out=out) is out
        assert out.tobytes() == array.tobytes()
        assert codec.decode(memoryview(encoded)) == array.tobytes()
    # Not contiguous: numcodecs' rule refuses it rather than copy.
    with pytest.raises(ValueError):
        codec.encode(numpy.arange(100.0)[::2])


def test_the_codec_refuses_what_it_cannot_give():
    with pytest.raises(ravelin.BadLevel):
        Ravelin(level=0)
    codec = Ravelin()
    encoded = codec.encode(numpy.arange(10000, dtype="u4"))
    for out in (numpy.empty(9999, dtype="u4"), numpy.empty(10001, dtype="u4")):
        with pytest.raises(ValueError):
            codec.decode(encoded, out=out)
    damaged = bytearray(encoded)
    damaged[len(damaged) // 2] ^= 1
    with pytest.raises(ravelin.ChecksumMismatch):
        codec.decode(bytes(damaged))
    with pytest.raises(ravelin.Truncated):
        codec.decode(encoded[:-1], out=numpy.empty(10000, dtype="u4"))
    with pytest.raises(ravelin.BadSignature):
        codec.decode(b"not a chunk of this codec")


def test_the_configuration_round_trips():
    import numcodecs
    codec = Ravelin(level=6)
    assert codec.get_config() == {"id": "ravelin", "level": 6}
    assert numcodecs.get_codec(json.loads(json.dumps(codec.get_config()))) == codec
    assert repr(codec) == "Ravelin(level=6)"


def _has_metadata():
    import importlib.metadata
    try:
        importlib.metadata.distribution("ravelin")
        return True
    except importlib.metadata.PackageNotFoundError:
        return False


@pytest.mark.skipif(not _has_metadata(),
                    reason="the package was imported from a bare module tree, without "
                           "the metadata (ravelin-*.dist-info) that carries the entry point")
def test_numcodecs_and_zarr_find_the_codec_in_a_fresh_interpreter(tmp_path, deferrow):
    zarr = pytest.importorskip("zarr", reason="needs zarr (python3-zarr)")
    array = numpy.arange(200000, dtype="<i8").reshape(400, 500) // 7
    store = tmp_path / "a.zarr"
    z = zarr.open(str(store), mode="w", shape=array.shape, chunks=(100, 250),
                  dtype=array.dtype, compressor=Ravelin(level=1))
    z[:] = array
    assert json.loads((store / ".zarray").read_text())["compressor"] == {
        "id": "ravelin", "level": 1}
    # Each chunk file is an archive: deferrow -c gives the chunk's bytes.
    chunk = run(deferrow, "-q", "-c", store / "1.0").stdout
    assert chunk == numpy.ascontiguousarray(array[100:200, 0:250]).tobytes()
    # Neither script imports ravelin: the entry point brings the codec.
    printed = _fresh_python("""
        import numcodecs.registry, zarr
        codec = numcodecs.registry.get_codec({"id": "ravelin", "level": 2})
        print(type(codec).__module__, codec.level)
        z = zarr.open(%r, mode="r")
        print(int(z[:].sum()), z.compressor)
    """ % str(store), timeout=60)
    assert printed.split("\n")[:2] == ["ravelin.numcodecs 2",
                                       "%d Ravelin(level=1)" % array.sum()]
    assert (zarr.open(str(store), mode="r")[:] == array).all()


def test_zarr_arrays_of_several_kinds(tmp_path):
    zarr = pytest.importorskip("zarr", reason="needs zarr (python3-zarr)")
    for i, array in enumerate(_arrays()[1:4]):
        for store in (str(tmp_path / ("%d.zarr" % i)), zarr.MemoryStore()):
            z = zarr.open(store, mode="w", shape=array.shape, dtype=array.dtype,
                          chunks=tuple(max(1, n // 3) for n in array.shape),
                          compressor=Ravelin())
            z[:] = array
            assert (z[:] == array).all()
            assert z.nbytes_stored < z.nbytes or array.dtype == "f4"


_CLUSTER = """
    import os, sys
    import dask.array as da
    import numpy
    from dask.distributed import Client, LocalCluster
    from ravelin.numcodecs import Ravelin

    if __name__ == "__main__":
        store = sys.argv[1]
        with LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None) as cluster, \\
                Client(cluster) as client:
            workers = set(client.run(os.getpid).values())
            x = da.arange(3_000_000, chunks=250_000, dtype="i8") // 9
            x = x.reshape(1000, 3000).rechunk((250, 1500))
            da.to_zarr(x, store, compressor=Ravelin(level=2))
            back = da.from_zarr(store)
            same = bool((back == x).all().compute())
            total = int(back.sum().compute())
        print(len(workers), os.getpid() in workers, same, total,
              back.chunks == x.chunks)
"""


def test_a_dask_cluster_writes_and_reads_zarr_in_parallel(tmp_path):
    pytest.importorskip("zarr", reason="needs zarr (python3-zarr)")
    pytest.importorskip("dask.array", reason="needs dask (python3-dask)")
    pytest.importorskip("dask.distributed",
                        reason="needs dask.distributed (python3-distributed)")
    script = tmp_path / "cluster.py"
    script.write_text(textwrap.dedent(_CLUSTER))
    store = tmp_path / "x.zarr"
    # In a session of its own, so that a run past its time is ended with
    # every worker process it started.
    cluster = subprocess.Popen(
        [sys.executable, str(script), str(store)], stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, cwd=tmp_path, start_new_session=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p)))
    try:
        out, err = cluster.communicate(timeout=180)
    except subprocess.TimeoutExpired:
        os.killpg(cluster.pid, signal.SIGKILL)
        cluster.communicate()
        raise
    assert cluster.returncode == 0, err.decode()[-3000:]
    expected = int((numpy.arange(3_000_000, dtype="i8") // 9).sum())
    assert out.decode().split() == ["3", "False", "True", str(expected), "True"]
    chunks = [p for p in store.iterdir() if not p.name.startswith(".")]
    assert len(chunks) == 8
    for chunk in chunks:
        assert chunk.read_bytes().startswith(b"\x89FRW\r\n\x1a\n")
