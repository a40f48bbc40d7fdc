"""One call each way, like gzip.compress and zstandard.compress: the
archive of some bytes, and the bytes an archive holds."""
import os
from typing import TYPE_CHECKING, Optional, Union

from .reading import Stream, open_source
from .writing import pack_bytes

if TYPE_CHECKING:
    from ._ravelin import ReadableBuffer

__all__ = ["compress", "decompress"]


def compress(data: "ReadableBuffer", level: int = 2,
             name: Union[str, bytes] = "stdin", threads: int = 1) -> bytes:
    """The archive (bytes) of one file holding data (any buffer, below
    4 GiB), under the stored name name: byte for byte what
    `ferrow - out.frw` writes for that data on its standard input (which
    stores "stdin"), and what pack_bytes gives. level as for pack;
    threads: 1 (the default) this thread alone, 0 the processors."""
    return pack_bytes(data, name, level, threads)


def decompress(data: "ReadableBuffer", threads: Optional[int] = None) -> bytes:
    """The stored bytes of every file of the archive data, joined (as
    `deferrow -c` writes them), held once in memory. Damage of any kind
    raises its ArchiveDamage subclass (BadSignature for what is no
    archive). threads: None picks (one for a small archive)."""
    if isinstance(data, (str, os.PathLike)):
        raise TypeError("decompress takes the archive's bytes; "
                        "ravelin.open reads one at a path")
    reader, _ = open_source(data, threads)
    return Stream(reader).rest()
