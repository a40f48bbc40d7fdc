"""Fast lossless compression: Ravelin blocks and ferrow archives.

    import ravelin
    block = ravelin.compress_block(data)              # one block, level 2
    assert ravelin.decompress_block(block, len(data)) == data
    ravelin.pack("book.txt", "book.frw")              # as `ferrow book.txt book.frw`
    ravelin.unpack("book.frw", "out")                 # as `deferrow` in out/
    for name, content in ravelin.read_archive(archive_bytes): ...

Blocks take any object with the buffer protocol (bytes, bytearray,
memoryview, array, mmap). Archives are byte for byte what the ferrow
program writes, and are read with its rules: every payload checked against
its checksum, every file checked against its announced size, in constant
memory whatever the archive holds.

Every failure the library reports raises a subclass of ravelin.Error that
names its status code; damage found in an archive raises a subclass of
ravelin.ArchiveDamage. Failures of the operating system stay OSError.
"""
import os
import stat as _stat
import tempfile
from typing import (TYPE_CHECKING, BinaryIO, Dict, Iterator, List, NamedTuple,
                    Optional, Tuple, Type, Union)

from . import _ravelin

if TYPE_CHECKING:
    from ._ravelin import ReadableBuffer

__all__ = [
    "Error", "BadArgument", "BadLevel", "InputTooLarge", "OutputTooSmall",
    "CorruptBlock", "ReadError", "WriteError", "OutOfMemory", "OutOfTurn",
    "NotSeekable", "InputShorter", "InputLonger", "ArchiveDamage",
    "BadSignature", "DamagedEntry", "ChecksumMismatch", "Truncated",
    "DecompressionFailed", "UnknownMethod", "DataWithoutFile", "FileLonger",
    "FileShorter", "NoFileEntry", "LEVEL_FAST", "MAX_INPUT_SIZE", "__version__",
    "compress_block", "decompress_block", "compress_bound", "pack",
    "pack_bytes", "ArchiveWriter", "unpack", "read_archive",
]

__version__ = _ravelin.library_version
LEVEL_FAST: int = _ravelin.LEVEL_FAST
"""The fast level (-1): less compression than level 1, more speed."""
MAX_INPUT_SIZE: int = _ravelin.MAX_INPUT_SIZE
"""The longest input one block takes (2,082,408,384 bytes)."""

# What an archive may be read from: bytes in memory, a path, a file object.
Source = Union["ReadableBuffer", str, "os.PathLike[str]", BinaryIO]


# ---------------------------------------------------------------------------
# Exceptions: one class for every status code of the library.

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
    status = -1


class BadLevel(Error, ValueError):
    """A compression level other than 1 to 9 and LEVEL_FAST."""
    status = -2


class InputTooLarge(Error, ValueError):
    """A block longer than MAX_INPUT_SIZE, or a file of 2 GiB or more."""
    status = -3


class OutputTooSmall(Error):
    """A valid block that expands to more than max_size bytes."""
    status = -4


class CorruptBlock(Error):
    """Bytes that are no block any compressor could have written."""
    status = -5


class ReadError(Error):
    """The archive's source failed."""
    status = -6


class WriteError(Error):
    """The archive's destination failed (the disk is full, say)."""
    status = -7


class OutOfMemory(Error, MemoryError):
    status = -8


class OutOfTurn(Error):
    status = -9


class NotSeekable(Error):
    status = -10


class InputShorter(Error):
    """The input gave fewer bytes than its size said: it changed while it
    was packed."""
    status = -11


class InputLonger(Error):
    """The input gave more bytes than its size said."""
    status = -12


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
    status = -13


class DamagedEntry(ArchiveDamage):
    status = -14


class ChecksumMismatch(ArchiveDamage):
    status = -15


class Truncated(ArchiveDamage):
    """The archive is cut off."""
    status = -16


class DecompressionFailed(ArchiveDamage):
    status = -17


class UnknownMethod(ArchiveDamage):
    status = -18


class DataWithoutFile(ArchiveDamage):
    """Data chunks that belong to no file entry."""
    status = -19


class FileLonger(ArchiveDamage):
    """A file with more bytes than its entry announced."""
    status = -20


class FileShorter(ArchiveDamage):
    """A file with fewer bytes than its entry announced (incomplete)."""
    status = -21


class NoFileEntry(ArchiveDamage):
    """An archive (or one of archives joined) that holds no file entry."""
    status = -22


_DAMAGE: Dict[int, Type[ArchiveDamage]] = {cls.status: cls for cls in (
    BadSignature, DamagedEntry, ChecksumMismatch, Truncated,
    DecompressionFailed, UnknownMethod, DataWithoutFile, FileLonger,
    FileShorter, NoFileEntry)}
_ERRORS: Dict[int, Type[Error]] = {cls.status: cls for cls in (
    BadArgument, BadLevel, InputTooLarge, OutputTooSmall, CorruptBlock,
    ReadError, WriteError, OutOfMemory, OutOfTurn, NotSeekable, InputShorter,
    InputLonger)}
_ERRORS.update(_DAMAGE)
_ravelin._register_errors(_ERRORS)


# ---------------------------------------------------------------------------
# Blocks: the compiled functions themselves, so that a call on a small
# block costs no Python frame (their signatures are in _ravelin.pyi).

compress_block = _ravelin.compress_block
decompress_block = _ravelin.decompress_block
compress_bound = _ravelin.compress_bound


# ---------------------------------------------------------------------------
# Writing archives.

# The signature every archive opens with.
_SIGNATURE = b"\x89FRW\r\n\x1a\n"
# ferrow packs files below 2 GiB.
_MAX_FILE_SIZE = (1 << 31) - 1


def _stored_name(path: bytes) -> bytes:
    """The name ferrow stores for an input path: from just after the last
    backslash before its final byte (a slash is kept, so a path's
    directories are stored)."""
    start = len(path) - 1
    while start > 0 and path[start - 1] != 0x5C:
        start -= 1
    return path[max(start, 0):]


def _last_component(name: bytes) -> bytes:
    """What deferrow creates a stored name under: the part after its last
    slash or backslash, so that every file lands in the target
    directory."""
    return name[max(name.rfind(b"/"), name.rfind(b"\\")) + 1:]


def _check_stored_name(name: bytes, shown: str) -> None:
    if _last_component(name) in (b"", b".", b".."):
        raise BadArgument(detail="%s has no stored name that can be unpacked"
                          % shown)


def pack_bytes(data: "ReadableBuffer", name: Union[str, bytes], level: int = 2,
               threads: int = 1) -> bytes:
    """A whole archive, in memory, of one file holding data (any buffer,
    below 4 GiB) under the stored name (a str, encoded as the file system
    encodes names, or bytes). Byte for byte what ferrow writes for a file of
    that name and content. threads: 1 (the default) works on this thread
    alone, 0 on as many as the processors, N on N."""
    encoded = os.fsencode(name)
    _check_stored_name(encoded, repr(name))
    return _ravelin.pack_bytes(data, encoded, level, threads)


def _umask() -> int:
    """The process's umask, read without changing it where Linux tells it
    (a set-and-restore would race with other threads creating files)."""
    try:
        with open("/proc/self/status", "rb") as status:
            for line in status:
                if line.startswith(b"Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _give_stamp(fd: int, mode: int, mtime_ns: int) -> None:
    """Permission bits and modification time, where the file system takes
    them: like the programs, a file that cannot take them is kept as it
    is."""
    try:
        _ravelin.give_stamp(fd, mode, mtime_ns // 10**9, mtime_ns % 10**9)
    except OSError:
        pass


def _refuse_if_archive(fd: int, path: str) -> None:
    if os.pread(fd, len(_SIGNATURE), 0) == _SIGNATURE:
        raise BadArgument(detail="%s is already a ferrow archive" % path)


def _open_input(src: str) -> Tuple[int, os.stat_result]:
    """Opens the file to pack and checks it as ferrow does, before anything
    is created: a regular file (a FIFO does not block the open), below
    2 GiB, not an archive."""
    fd = os.open(src, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        status = os.fstat(fd)
        if not _stat.S_ISREG(status.st_mode):
            raise BadArgument(detail="%s is not a regular file" % src)
        if status.st_size > _MAX_FILE_SIZE:
            raise InputTooLarge(detail="%s is 2 GiB or more" % src)
        _refuse_if_archive(fd, src)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd, status


def _refuse_if_exists(dst: str) -> None:
    """An archive is never written over anything: refused before any work
    (the publishing link refuses one that appears meanwhile)."""
    if os.path.lexists(dst):
        raise FileExistsError(17, os.strerror(17), dst)


def _temporary_beside(dst: str) -> Tuple[int, str]:
    """A new file, open, in dst's directory under a hidden name of its
    own, for the archive until it is complete: its descriptor and path."""
    directory, base = os.path.split(dst)
    return tempfile.mkstemp(prefix="." + base + ".", dir=directory or ".")


def _publish(temporary: str, dst: str) -> None:
    """Gives the finished archive its name, atomically and never over an
    existing file: a hard link refuses a name that exists. Where the file
    system has no hard links, the archive is copied into a file created
    exclusively instead."""
    try:
        os.link(temporary, dst)
        return
    except FileExistsError:
        raise
    except OSError:
        pass
    with open(temporary, "rb") as source, open(dst, "xb") as target:
        try:
            while True:
                piece = source.read(1 << 20)
                if not piece:
                    break
                target.write(piece)
        except BaseException:
            os.unlink(dst)
            raise


def pack(src: Union[str, "os.PathLike[str]"],
         dst: Union[str, "os.PathLike[str]"], level: int = 2,
         threads: int = 0) -> int:
    """Packs the file src into a new archive dst, exactly as
    `ferrow src dst` does (level 1, 2 or 3 to 9; LEVEL_FAST), and returns
    the archive's length.

    The rules are the command line's: src must be a regular file below
    2 GiB that is not an archive already; the stored name is src as given,
    after its last backslash, and must leave a name deferrow can create.
    dst is never overwritten (FileExistsError): the archive is written to a
    temporary file beside it and given its name only when complete, so
    that no partial archive ever carries it; any failure or interruption
    removes the temporary file. The archive takes the permission bits and
    modification time of src. threads: 0 as many as the processors (at
    most 8), 1 this thread alone, N on N; every count writes the same
    bytes."""
    src_path = os.fspath(src)
    dst_path = os.fspath(dst)
    name = _stored_name(os.fsencode(src_path))
    _check_stored_name(name, src_path)
    _refuse_if_exists(dst_path)
    in_fd, status = _open_input(src_path)
    try:
        out_fd, temporary = _temporary_beside(dst_path)
        try:
            length = _ravelin.pack_fd(in_fd, out_fd, name, status.st_size,
                                      level, threads)
            _give_stamp(out_fd, status.st_mode & 0o777, status.st_mtime_ns)
            os.close(out_fd)
            out_fd = -1
            _publish(temporary, dst_path)
        finally:
            if out_fd >= 0:
                os.close(out_fd)
            os.unlink(temporary)
    finally:
        os.close(in_fd)
    return length


class ArchiveWriter:
    """An archive of one file, written as the file's bytes come: a file
    object to write() to (shutil.copyfileobj serves), closed by close() or
    by the end of a with block.

        with ravelin.ArchiveWriter("log.frw", "log.txt") as archive:
            for line in lines:
                archive.write(line)

    dst is a path or a binary file object. A path is never overwritten
    (FileExistsError): the archive is written to a temporary file beside
    it and takes the name at close(), when complete; an exception in the
    with block, or abort(), leaves nothing. A file object is written from
    where it stands and stays open; it must seek when size is None.

    The stored name is name (str or bytes), as in pack_bytes. size, when
    known, is checked at close() (InputShorter, InputLonger); when None the
    file entry is written with the size found at close(), so the bytes are
    those of an archive whose size was known: pack_bytes of the same data
    and name gives them. Below 4 GiB. level and threads as for pack."""

    def __init__(self, dst: Union[str, "os.PathLike[str]", BinaryIO],
                 name: Union[str, bytes], level: int = 2, threads: int = 0,
                 size: Optional[int] = None) -> None:
        encoded = os.fsencode(name)
        _check_stored_name(encoded, repr(name))
        self._path: Optional[str] = None
        self._temporary: Optional[str] = None
        self._fd = -1
        self._length: Optional[int] = None
        destination: Union[int, BinaryIO]
        if isinstance(dst, (str, os.PathLike)):
            self._path = os.fspath(dst)
            _refuse_if_exists(self._path)
            self._fd, self._temporary = _temporary_beside(self._path)
            destination = self._fd
        else:
            destination = dst
        try:
            self._writer: Optional[_ravelin.Writer] = _ravelin.Writer(
                destination, encoded, level, threads,
                -1 if size is None else size)
        except BaseException:
            self._discard()
            raise

    @property
    def closed(self) -> bool:
        return self._writer is None

    def writable(self) -> bool:
        return True

    def write(self, data: "ReadableBuffer") -> int:
        """Takes more of the file's bytes (any buffer); returns their
        count. A failure ends the archive: close() then raises nothing
        more and abort() cleans up."""
        if self._writer is None:
            raise ValueError("the archive is closed")
        try:
            return self._writer.write(data)
        except BaseException:
            self.abort()
            raise

    def flush(self) -> None:
        """Nothing to do: blocks go out as they fill (and at close)."""

    def close(self) -> None:
        """Writes the last block and ends the archive; a path then takes
        its name. Closing again does nothing. The archive's length is
        .length afterwards."""
        writer, self._writer = self._writer, None
        if writer is None:
            return
        try:
            self._length = writer.finish()
            if self._path is not None and self._temporary is not None:
                os.close(self._fd)
                self._fd = -1
                _publish(self._temporary, self._path)
        finally:
            self._discard()

    def abort(self) -> None:
        """Gives the archive up: a path gets nothing, a file object keeps
        what was written to it."""
        self._writer = None
        self._discard()

    @property
    def length(self) -> Optional[int]:
        """The archive's length in bytes, once closed."""
        return self._length

    def _discard(self) -> None:
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1
        if self._temporary is not None:
            os.unlink(self._temporary)
            self._temporary = None

    def __del__(self) -> None:
        # Dropped unclosed: the temporary file goes, nothing is published.
        try:
            self.abort()
        except Exception:
            pass

    def __enter__(self) -> "ArchiveWriter":
        return self

    def __exit__(self, kind: object, value: object, traceback: object) -> None:
        if kind is None:
            self.close()
        else:
            self.abort()


# ---------------------------------------------------------------------------
# Reading archives.

_EVENT_MEMBER = 1
_EVENT_ENTRY_START = 2
_EVENT_FILE = 3
_EVENT_DATA = 4
_EVENT_DAMAGE = 5
_EVENT_FILE_END = 6

_CHUNK_FILE_ENTRY = 1
_METHOD_STORED = 0

# An archive in memory this small is read on the calling thread alone:
# starting worker threads would cost more than they save.
_SMALL_ARCHIVE = 1 << 20


class _Event(NamedTuple):
    """One event of the library's walk (see ravelin/archive.h), in the
    order of the compiled Reader's tuples."""
    kind: int
    status: int
    offset: int
    member: int
    chunk_id: int
    method: int
    payload_size: int
    chunk_extra: int
    name: Optional[bytes]
    data: Optional[bytes]
    file_size: int
    computed_checksum: int
    expected_checksum: int
    chunk_count: int
    file_bytes: int


def _damage(event: _Event, name: Optional[bytes]) -> ArchiveDamage:
    detail = None
    if event.status == -15:
        detail = "got 0x%08x, expecting 0x%08x" % (event.computed_checksum,
                                                   event.expected_checksum)
    elif event.status == -19:
        detail = "%d data chunk%s" % (event.chunk_count,
                                       "" if event.chunk_count == 1 else "s")
    elif event.status == -18:
        detail = "method %d" % event.method
    error = _DAMAGE.get(event.status, ArchiveDamage)(event.status, detail)
    error.offset = event.offset
    error.name = None if name is None else os.fsdecode(name)
    return error


def _shorter(name: bytes, got: int, size: int, offset: int) -> FileShorter:
    error = FileShorter(detail="%s is incomplete (%d of %d bytes)"
                        % (os.fsdecode(name), got, size))
    error.offset = offset
    error.name = os.fsdecode(name)
    return error


def _open_source(archive: Source, threads: Optional[int]
                 ) -> Tuple["_ravelin.Reader", Optional[int]]:
    """A reader over archive, and the descriptor it opened (or None):
    a path is opened, a buffer read in place, a file object through its
    read method. threads None: one thread for an archive known to be
    small, else the library's default."""
    if isinstance(archive, (str, os.PathLike)):
        fd = os.open(os.fspath(archive), os.O_RDONLY | os.O_CLOEXEC)
        try:
            if threads is None:
                threads = 1 if os.fstat(fd).st_size < _SMALL_ARCHIVE else 0
            return _ravelin.Reader(fd, threads), fd
        except BaseException:
            os.close(fd)
            raise
    try:
        size: Optional[int] = memoryview(archive).nbytes  # type: ignore[arg-type]
    except TypeError:
        size = None
    if size is not None:
        if threads is None:
            threads = 1 if size < _SMALL_ARCHIVE else 0
        return _ravelin.Reader(archive, threads), None
    if not hasattr(archive, "read"):
        raise TypeError("an archive is bytes (any buffer), a path or a "
                        "binary file object")
    return _ravelin.Reader(archive, 0 if threads is None else threads), None


def _events(reader: "_ravelin.Reader") -> Iterator[_Event]:
    while True:
        fields = reader.next_event()
        if fields is None:
            return
        yield _Event._make(fields)


def read_archive(archive: Source, threads: Optional[int] = None,
                 max_file_size: Optional[int] = None
                 ) -> Iterator[Tuple[str, bytes]]:
    """Yields (stored name, content) for every file of archive, in order,
    each only once all of its bytes are in and verified. archive is bytes
    (any buffer), a path, or a binary file object read front to back.

    The stored name is given whole, directories and all, decoded as the
    file system decodes names (os.fsencode gives back its bytes). The
    first damage of any kind raises its ArchiveDamage subclass (BadSignature
    for what is no archive), after the files before it were yielded;
    a walk that ends without one has given every file byte for byte.
    Archives joined end to end read as one. threads: None picks (one for a
    small archive), else as for pack (0: at most 4).

    Each file is held in memory whole before it is given, and a small
    archive may hold files of up to 4 GiB each: for archives from
    elsewhere, max_file_size refuses (InputTooLarge) any file whose entry
    announces more bytes, before one of them is read; no file gets past its
    announced size."""
    reader, fd = _open_source(archive, threads)
    try:
        name = None
        pieces: List[bytes] = []
        for event in _events(reader):
            kind = event.kind
            if kind == _EVENT_DATA:
                pieces.append(event.data or b"")
            elif kind == _EVENT_FILE:
                name = event.name or b""
                pieces = []
                if max_file_size is not None and event.file_size > max_file_size:
                    raise InputTooLarge(detail="%s announces %d bytes, above "
                                        "max_file_size %d" % (
                                            os.fsdecode(name), event.file_size,
                                            max_file_size))
            elif kind == _EVENT_DAMAGE:
                raise _damage(event, name)
            elif kind == _EVENT_FILE_END:
                name = name or b""
                if event.status != 0:
                    raise _shorter(name, event.file_bytes, event.file_size,
                                   event.offset)
                yield os.fsdecode(name), b"".join(pieces)
                name = None
                pieces = []
    finally:
        if fd is not None:
            os.close(fd)


class _Output:
    """The file being extracted: created here, so safe to remove."""
    __slots__ = ("fd", "path", "name", "size", "written", "identity")

    def __init__(self, fd: int, path: str, name: bytes, size: int) -> None:
        self.fd = fd
        self.path = path
        self.name = name
        self.size = size
        self.written = 0
        status = os.fstat(fd)
        self.identity = (status.st_dev, status.st_ino)

    def write(self, data: bytes) -> None:
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]
        self.written += len(data)


class _Extraction:
    """deferrow's rules for the files of one walk: each file created anew
    under the last component of its stored name, never over an existing
    one; a damaged file keeps what it had; whole files take the archive's
    permission bits (less the umask) and modification time."""

    def __init__(self, reader: "_ravelin.Reader", directory_fd: int,
                 directory: str,
                 stamp: Optional[os.stat_result]) -> None:
        self.reader = reader
        self.directory_fd = directory_fd
        self.directory = directory
        self.stamp = stamp
        self.umask = _umask() if stamp is not None else 0
        self.output: Optional[_Output] = None
        self.name: Optional[bytes] = None
        self.problems: List[BaseException] = []
        self.extracted: List[str] = []

    def open_file(self, event: _Event) -> None:
        name = self.name = event.name or b""
        component = _last_component(name)
        path = os.path.join(self.directory, os.fsdecode(component))
        flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC |
                 getattr(os, "O_NOFOLLOW", 0))
        try:
            if component in (b"", b".", b".."):
                raise IsADirectoryError(21, os.strerror(21), path)
            fd = os.open(component, flags, 0o666, dir_fd=self.directory_fd)
        except OSError as error:
            if error.filename is None:
                error.filename = path
            self.problems.append(error)
            self.reader.skip_file()
            return
        try:
            self.output = _Output(fd, path, name, event.file_size)
        except BaseException:
            os.close(fd)
            raise

    def write(self, data: Optional[bytes]) -> bool:
        output = self.output
        if output is None or not data:
            return True
        try:
            output.write(data)
        except OSError as error:
            error.filename = output.path
            self.problems.append(error)
            self.close()
            self.reader.skip_file()
            return False
        return True

    def close(self) -> None:
        output, self.output = self.output, None
        if output is not None:
            os.close(output.fd)

    def finish_file(self, event: _Event) -> None:
        output = self.output
        if output is None:
            return
        whole = output.written == output.size
        if whole and self.stamp is not None:
            _give_stamp(output.fd, self.stamp.st_mode & 0o777 & ~self.umask,
                        self.stamp.st_mtime_ns)
        self.close()
        if whole:
            self.extracted.append(output.path)
        else:
            self.problems.append(_shorter(output.name, output.written,
                                          output.size, event.offset))

    def damage(self, event: _Event) -> bool:
        """Records the damage; False when it ends the walk (what follows a
        damaged file entry cannot be placed)."""
        status = event.status
        self.problems.append(_damage(event, self.name if self.output else None))
        if status in (-13, -14):
            return False
        if status == -15 and event.chunk_id == _CHUNK_FILE_ENTRY:
            return False
        if status == -16:
            # What came of a cut-off stored block stays in the file, which
            # its end then finds incomplete.
            self.write(event.data)
            return True
        if status == -19:
            return True
        if status == -15 and event.method == _METHOD_STORED:
            # A stored block is in the file before its damage is told.
            if not self.write(event.data):
                return True
        self.close()
        return True

    def remove_open_file(self) -> None:
        """Removes the file being written, if the name is still the file
        created here: an interrupted extraction leaves no partial file."""
        output, self.output = self.output, None
        if output is None:
            return
        os.close(output.fd)
        try:
            status = os.stat(output.path, follow_symlinks=False)
            if (status.st_dev, status.st_ino) == output.identity:
                os.unlink(output.path)
        except OSError:
            pass


def unpack(archive: Source, directory: Union[str, "os.PathLike[str]"] = ".",
           threads: Optional[int] = None) -> List[str]:
    """Extracts every file of archive into directory, exactly as
    `deferrow archive` run there does, and returns the paths of the files
    that came out whole. archive is a path, bytes (any buffer) or a binary
    file object.

    Each file is created under the last component of its stored name (what
    follows the last slash or backslash), never over an existing name of
    any kind: such a file is passed over (FileExistsError) and the rest
    goes on. A damaged file keeps the bytes it got, as with deferrow. When
    anything went wrong the first problem is raised once the walk is over
    (an ArchiveDamage subclass, or an OSError for a file that could not be
    created or written), with .problems, every problem in order, and
    .extracted, the whole files. An interruption (KeyboardInterrupt)
    removes the file being written. A path's permission bits (less the
    umask) and modification time go to every whole file. threads: None
    picks (one for a small archive), else as for pack (0: at most 4)."""
    directory_path = os.fspath(directory)
    directory_fd = os.open(directory_path, os.O_RDONLY | os.O_CLOEXEC |
                           getattr(os, "O_DIRECTORY", 0))
    try:
        reader, fd = _open_source(archive, threads)
        try:
            stamp = None
            if fd is not None:
                stamp = os.fstat(fd)
                if not _stat.S_ISREG(stamp.st_mode):
                    stamp = None
            extraction = _Extraction(reader, directory_fd, directory_path,
                                     stamp)
            try:
                _walk(extraction)
            except BaseException:
                extraction.remove_open_file()
                raise
            extraction.close()
        finally:
            if fd is not None:
                os.close(fd)
    finally:
        os.close(directory_fd)
    if extraction.problems:
        first = extraction.problems[0]
        # OSErrors carry the two lists as well: set as plain attributes.
        setattr(first, "problems", extraction.problems)
        setattr(first, "extracted", extraction.extracted)
        raise first
    return extraction.extracted


def _walk(extraction: _Extraction) -> None:
    try:
        for event in _events(extraction.reader):
            kind = event.kind
            if kind == _EVENT_DATA:
                extraction.write(event.data)
            elif kind == _EVENT_FILE:
                extraction.open_file(event)
            elif kind == _EVENT_FILE_END:
                extraction.finish_file(event)
            elif kind == _EVENT_DAMAGE:
                if not extraction.damage(event):
                    break
    except (Error, OSError) as error:
        # The source failed (a read error): what was written stays.
        extraction.problems.append(error)
