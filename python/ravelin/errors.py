"""The package's exceptions: one class for every status code of the
library, each carrying the code (.status) and its C name (.status_name).
Damage found in an archive raises a subclass of ArchiveDamage."""
from typing import Dict, List, Optional, Type

from . import _ravelin

__all__ = [
    "Error", "BadArgument", "BadLevel", "InputTooLarge", "OutputTooSmall",
    "CorruptBlock", "ReadError", "WriteError", "OutOfMemory", "OutOfTurn",
    "NotSeekable", "InputShorter", "InputLonger", "ArchiveDamage",
    "BadSignature", "DamagedEntry", "ChecksumMismatch", "Truncated",
    "DecompressionFailed", "UnknownMethod", "DataWithoutFile", "FileLonger",
    "FileShorter", "NoFileEntry",
]


class Error(Exception):
    """A failure the library reported. .status is its status code (a
    negative number), .status_name the code's name in the C headers
    ("RAVELIN_ERROR_CHECKSUM_MISMATCH")."""

    status: int = 0

    def __init__(self, status: Optional[int] = None,
                 detail: Optional[str] = None) -> None:
        if status is None:
            status = type(self).status
        self.status = status
        self.status_name = _ravelin.status_name(status)
        text = _ravelin.status_text(status)
        super().__init__(text if detail is None else "%s: %s" % (text, detail))


class BadArgument(Error, ValueError):
    """An argument the library cannot take (a name it cannot store, a file
    that cannot be packed)."""
    status = _ravelin.ERROR_BAD_ARGUMENT


class BadLevel(Error, ValueError):
    """A compression level other than 1 to 9 and LEVEL_FAST."""
    status = _ravelin.ERROR_BAD_LEVEL


class InputTooLarge(Error, ValueError):
    """A block longer than MAX_INPUT_SIZE, or a file of 2 GiB or more."""
    status = _ravelin.ERROR_INPUT_TOO_LARGE


class OutputTooSmall(Error):
    """A valid block that expands to more than max_size bytes."""
    status = _ravelin.ERROR_OUTPUT_TOO_SMALL


class CorruptBlock(Error):
    """Bytes that are no block any compressor could have written."""
    status = _ravelin.ERROR_CORRUPT_BLOCK


class ReadError(Error):
    """The archive's source failed."""
    status = _ravelin.ERROR_READ


class WriteError(Error):
    """The archive's destination failed (the disk is full, say)."""
    status = _ravelin.ERROR_WRITE


class OutOfMemory(Error, MemoryError):
    status = _ravelin.ERROR_OUT_OF_MEMORY


class OutOfTurn(Error):
    status = _ravelin.ERROR_OUT_OF_TURN


class NotSeekable(Error):
    """The size is unknown and the destination cannot seek back to write it
    before the data (a pipe, or a file opened for appending)."""
    status = _ravelin.ERROR_NOT_SEEKABLE


class InputShorter(Error):
    """The input gave fewer bytes than its size said: it changed while it
    was packed."""
    status = _ravelin.ERROR_INPUT_SHORTER


class InputLonger(Error):
    """The input gave more bytes than its size said."""
    status = _ravelin.ERROR_INPUT_LONGER


class ArchiveDamage(Error):
    """Damage found in an archive. .offset is where in the archive it lies,
    .name the stored name of the file it hit (None outside any file); for
    unpack, .problems lists everything that went wrong in order and
    .extracted the paths of the files that came out whole."""
    offset: Optional[int] = None
    name: Optional[str] = None
    problems: List[BaseException]   # set by unpack only
    extracted: List[str]


class BadSignature(ArchiveDamage):
    """Not a ferrow archive."""
    status = _ravelin.ERROR_BAD_SIGNATURE


class DamagedEntry(ArchiveDamage):
    status = _ravelin.ERROR_DAMAGED_ENTRY


class ChecksumMismatch(ArchiveDamage):
    status = _ravelin.ERROR_CHECKSUM_MISMATCH


class Truncated(ArchiveDamage):
    """The archive is cut off."""
    status = _ravelin.ERROR_TRUNCATED


class DecompressionFailed(ArchiveDamage):
    status = _ravelin.ERROR_DECOMPRESSION_FAILED


class UnknownMethod(ArchiveDamage):
    status = _ravelin.ERROR_UNKNOWN_METHOD


class DataWithoutFile(ArchiveDamage):
    """Data chunks that belong to no file entry."""
    status = _ravelin.ERROR_DATA_WITHOUT_FILE


class FileLonger(ArchiveDamage):
    """A file with more bytes than its entry announced."""
    status = _ravelin.ERROR_FILE_LONGER


class FileShorter(ArchiveDamage):
    """A file with fewer bytes than its entry announced (incomplete)."""
    status = _ravelin.ERROR_FILE_SHORTER


class NoFileEntry(ArchiveDamage):
    """An archive (or one of archives joined) that holds no file entry."""
    status = _ravelin.ERROR_NO_FILE_ENTRY


DAMAGE: Dict[int, Type[ArchiveDamage]] = {cls.status: cls for cls in (
    BadSignature, DamagedEntry, ChecksumMismatch, Truncated,
    DecompressionFailed, UnknownMethod, DataWithoutFile, FileLonger,
    FileShorter, NoFileEntry)}
"""The damage classes by status."""

_ERRORS: Dict[int, Type[Error]] = {cls.status: cls for cls in (
    BadArgument, BadLevel, InputTooLarge, OutputTooSmall, CorruptBlock,
    ReadError, WriteError, OutOfMemory, OutOfTurn, NotSeekable, InputShorter,
    InputLonger)}
_ERRORS.update(DAMAGE)
_ravelin._register_errors(_ERRORS)
