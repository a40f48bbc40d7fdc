"""Fast lossless compression: Ravelin blocks and ferrow archives.

    import ravelin
    archive = ravelin.compress(data)                  # an archive's bytes
    assert ravelin.decompress(archive) == data
    with ravelin.open("log.frw", "wb") as out:        # a file object
        shutil.copyfileobj(stream, out)
    with ravelin.open("log.frw") as stored:           # streams, bounded memory
        for line in stored: ...
    block = ravelin.compress_block(data)              # one block, level 2
    assert ravelin.decompress_block(block, len(data)) == data
    ravelin.pack("book.txt", "book.frw")              # as `ferrow book.txt book.frw`
    ravelin.unpack("book.frw", "out")                 # as `deferrow` in out/
    for name, content in ravelin.read_archive(archive_bytes): ...

Blocks take any object with the buffer protocol (bytes, bytearray,
memoryview, array, mmap). Archives are byte for byte what the ferrow
program writes, and are read with its rules: every payload checked against
its checksum, every file checked against its announced size, in constant
memory whatever the archive holds. ravelin.numcodecs holds a codec for
numcodecs, Zarr and Dask.

Every failure the library reports raises a subclass of ravelin.Error that
names its status code; damage found in an archive raises a subclass of
ravelin.ArchiveDamage. Failures of the operating system stay OSError.

The package is split by job: errors, blocks, writing (pack, pack_bytes,
ArchiveWriter), reading (read_archive, unpack), files (open, RavelinFile)
and oneshot (compress, decompress); every public name is here as well.
"""
from . import _ravelin, blocks, errors, files, oneshot, reading, writing
from .blocks import (LEVEL_FAST, MAX_INPUT_SIZE, compress_block,
                     compress_bound, decompress_block)
from .errors import (ArchiveDamage, BadArgument, BadLevel, BadSignature,
                     ChecksumMismatch, CorruptBlock, DamagedEntry,
                     DataWithoutFile, DecompressionFailed, Error, FileLonger,
                     FileShorter, InputLonger, InputShorter, InputTooLarge,
                     NoFileEntry, NotSeekable, OutOfMemory, OutOfTurn,
                     OutputTooSmall, ReadError, Truncated, UnknownMethod,
                     WriteError)
from .files import RavelinFile, open
from .oneshot import compress, decompress
from .reading import read_archive, unpack
from .writing import ArchiveWriter, pack, pack_bytes

__all__ = ["__version__"]
__all__ += errors.__all__
__all__ += blocks.__all__
__all__ += writing.__all__
__all__ += reading.__all__
__all__ += files.__all__
__all__ += oneshot.__all__

__version__: str = _ravelin.library_version
