"""The Ravelin codec for numcodecs, and so for Zarr arrays and the Dask
computations over them:

    import zarr
    from ravelin.numcodecs import Ravelin
    z = zarr.open("data.zarr", mode="w", shape=(10000, 10000), chunks=1000,
                  dtype="f8", compressor=Ravelin(level=2))

The codec id is "ravelin": the package registers the codec through
numcodecs' entry point (group numcodecs.codecs), so that
numcodecs.registry.get_codec({"id": "ravelin", "level": 2}) finds it in a
fresh interpreter, and a Zarr array written with it opens without any
import; importing this module registers it as well.

Each encoded chunk is a whole ferrow archive of one file holding the
chunk's bytes, as ravelin.compress writes it: every block checked against
its checksum when read, and a chunk file of a Zarr store on disk unpacks
with `deferrow -c` as it is. One thread a chunk: Dask and Zarr run the
chunks in parallel themselves.
"""
from typing import Any, Optional

from numcodecs.abc import Codec  # type: ignore[import]
from numcodecs.compat import ensure_contiguous_ndarray  # type: ignore[import]
from numcodecs.registry import register_codec  # type: ignore[import]

from . import _ravelin
from .oneshot import compress, decompress
from .reading import Stream, open_source

__all__ = ["Ravelin"]

# The stored name of every chunk's archive.
_CHUNK_NAME = "chunk"


class Ravelin(Codec):  # type: ignore[misc]
    """The Ravelin codec: level 1 or 2 (fast; 2 compresses better), 3 to 9
    (stronger, slower), ravelin.LEVEL_FAST; BadLevel for any other. Any
    chunk below 4 GiB."""

    codec_id = "ravelin"

    def __init__(self, level: int = 2) -> None:
        _ravelin.compress_block(b"", level)   # BadLevel now, not at a chunk
        self.level = level

    def encode(self, buf: Any) -> bytes:
        """The archive of the chunk's bytes (any contiguous buffer or
        array, taken without a copy)."""
        return compress(ensure_contiguous_ndarray(buf), level=self.level,
                        name=_CHUNK_NAME, threads=1)

    def decode(self, buf: Any, out: Optional[Any] = None) -> Any:
        """The chunk's bytes, or, with out (a buffer of exactly their
        length), those bytes written into out block by block, which is
        then returned. Damage raises ravelin.ArchiveDamage; an archive of
        another length than out raises ValueError."""
        archive = ensure_contiguous_ndarray(buf)
        if out is None:
            return decompress(archive, threads=1)
        target = memoryview(ensure_contiguous_ndarray(out).view("u1"))
        reader, _ = open_source(archive, 1)
        stream = Stream(reader)
        at = 0
        while True:
            block = stream.next_block()
            if block is None:
                break
            if len(block) > len(target) - at:
                raise ValueError("the chunk holds more than the %d bytes of "
                                 "out" % len(target))
            target[at:at + len(block)] = block
            at += len(block)
        if at != len(target):
            raise ValueError("the chunk holds %d bytes, out takes %d"
                             % (at, len(target)))
        return out

    def __repr__(self) -> str:
        return "Ravelin(level=%d)" % self.level


register_codec(Ravelin)
