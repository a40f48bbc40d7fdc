"""Reading archives: read_archive (every file, each verified whole),
unpack (the files into a directory, as deferrow does) and the walk that
both, ravelin.open and ravelin.decompress stand on."""
import os
import stat as _stat
from typing import (IO, TYPE_CHECKING, BinaryIO, Iterator, List, NamedTuple,
                    Optional, Tuple, Union)

from . import _ravelin, _system
from .errors import (DAMAGE, ArchiveDamage, Error, FileShorter,
                     InputTooLarge)

if TYPE_CHECKING:
    from ._ravelin import ReadableBuffer

__all__ = ["read_archive", "unpack"]

# What an archive may be read from: bytes in memory, a path, a file object.
Source = Union["ReadableBuffer", str, "os.PathLike[str]", BinaryIO, IO[bytes]]

_OK = _ravelin.OK
EVENT_FILE = _ravelin.EVENT_FILE
EVENT_DATA = _ravelin.EVENT_DATA
EVENT_DAMAGE = _ravelin.EVENT_DAMAGE
EVENT_FILE_END = _ravelin.EVENT_FILE_END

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


def damage_error(event: _Event, name: Optional[bytes]) -> ArchiveDamage:
    detail = None
    if event.status == _ravelin.ERROR_CHECKSUM_MISMATCH:
        detail = "got 0x%08x, expecting 0x%08x" % (event.computed_checksum,
                                                   event.expected_checksum)
    elif event.status == _ravelin.ERROR_DATA_WITHOUT_FILE:
        detail = "%d data chunk%s" % (event.chunk_count,
                                       "" if event.chunk_count == 1 else "s")
    elif event.status == _ravelin.ERROR_UNKNOWN_METHOD:
        detail = "method %d" % event.method
    error = DAMAGE.get(event.status, ArchiveDamage)(event.status, detail)
    error.offset = event.offset
    error.name = None if name is None else os.fsdecode(name)
    return error


def check_result(reader: "_ravelin.Reader", name: Optional[bytes]) -> None:
    """Raises when the walk that is over judged the archive damaged: the
    library's last word, behind the events that each raise where they
    stand."""
    result = reader.result
    if result < 0:
        error = DAMAGE.get(result, ArchiveDamage)(
            result, "found by the end of the archive")
        error.name = None if name is None else os.fsdecode(name)
        raise error


def shorter_error(name: bytes, got: int, size: int, offset: int) -> FileShorter:
    error = FileShorter(detail="%s is incomplete (%d of %d bytes)"
                        % (os.fsdecode(name), got, size))
    error.offset = offset
    error.name = os.fsdecode(name)
    return error


def open_source(archive: Source, threads: Optional[int]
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


def events(reader: "_ravelin.Reader") -> Iterator[_Event]:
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
    reader, fd = open_source(archive, threads)
    try:
        name: Optional[bytes] = None
        while True:
            # The data of a file is gathered by the reader itself, into
            # the one bytes object that is given: a file is held once.
            fields = reader.next_event(gather=True)
            if fields is None:
                check_result(reader, name)
                return
            event = _Event._make(fields)
            kind = event.kind
            if kind == EVENT_FILE:
                name = event.name or b""
                if max_file_size is not None and event.file_size > max_file_size:
                    raise InputTooLarge(detail="%s announces %d bytes, above "
                                        "max_file_size %d" % (
                                            os.fsdecode(name), event.file_size,
                                            max_file_size))
            elif kind == EVENT_DAMAGE:
                raise damage_error(event, name)
            elif kind == EVENT_FILE_END:
                name = name or b""
                if event.status != _OK:
                    raise shorter_error(name, event.file_bytes,
                                        event.file_size, event.offset)
                content = reader.take_gathered()
                yield os.fsdecode(name), content
                del content
                name = None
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
        self.umask = _system.umask() if stamp is not None else 0
        self.output: Optional[_Output] = None
        self.name: Optional[bytes] = None
        self.problems: List[BaseException] = []
        self.extracted: List[str] = []

    def open_file(self, event: _Event) -> None:
        name = self.name = event.name or b""
        component = _ravelin.extracted_name(name)
        path = os.path.join(self.directory, os.fsdecode(component))
        flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC |
                 getattr(os, "O_NOFOLLOW", 0))
        try:
            if not _ravelin.name_extracts(name):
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
            _system.give_stamp(output.fd, self.stamp.st_mode & 0o777 & ~self.umask,
                        self.stamp.st_mtime_ns)
        self.close()
        if whole:
            self.extracted.append(output.path)
        else:
            self.problems.append(shorter_error(output.name, output.written,
                                          output.size, event.offset))

    def damage(self, event: _Event) -> bool:
        """Records the damage; False when it ends the walk (what follows a
        damaged file entry cannot be placed)."""
        status = event.status
        self.problems.append(damage_error(event,
                                          self.name if self.output else None))
        mismatch = status == _ravelin.ERROR_CHECKSUM_MISMATCH
        if status in (_ravelin.ERROR_BAD_SIGNATURE,
                      _ravelin.ERROR_DAMAGED_ENTRY):
            return False
        if mismatch and event.chunk_id == _ravelin.CHUNK_FILE_ENTRY:
            return False
        if status == _ravelin.ERROR_TRUNCATED:
            # What came of a cut-off stored block stays in the file, which
            # its end then finds incomplete.
            self.write(event.data)
            return True
        if status == _ravelin.ERROR_DATA_WITHOUT_FILE:
            return True
        if mismatch and event.method == _ravelin.METHOD_STORED:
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
        reader, fd = open_source(archive, threads)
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
        for event in events(extraction.reader):
            kind = event.kind
            if kind == EVENT_DATA:
                extraction.write(event.data)
            elif kind == EVENT_FILE:
                extraction.open_file(event)
            elif kind == EVENT_FILE_END:
                extraction.finish_file(event)
            elif kind == EVENT_DAMAGE:
                if not extraction.damage(event):
                    break
    except (Error, OSError) as error:
        # The source failed (a read error): what was written stays.
        extraction.problems.append(error)


class Stream:
    """The stored bytes of every file of a walk, in order and joined, as
    `deferrow -c` writes them: one verified block at a time, or the rest
    at once. The first damage raises where it stands, and again at every
    later call, so that no read ends short in silence."""

    def __init__(self, reader: "_ravelin.Reader") -> None:
        self.reader = reader
        self.name: Optional[bytes] = None
        self.error: Optional[BaseException] = None
        self.over = False

    def _judge(self, fields: "_ravelin.EventFields") -> None:
        """Any event but data: raises at damage or a file left short."""
        kind = fields[0]
        if kind == EVENT_FILE:
            self.name = fields[8] or b""
        elif kind == EVENT_DAMAGE:
            raise damage_error(_Event._make(fields), self.name)
        elif kind == EVENT_FILE_END:
            event = _Event._make(fields)
            if event.status != _OK:
                raise shorter_error(self.name or b"", event.file_bytes,
                                    event.file_size, event.offset)
            self.name = None

    def _next(self, gather: bool) -> Optional["_ravelin.EventFields"]:
        if self.error is not None:
            raise self.error
        try:
            fields = self.reader.next_event(gather=gather)
            if fields is None:
                self.over = True
                check_result(self.reader, self.name)
            elif fields[0] != EVENT_DATA:
                self._judge(fields)
        except (Error, OSError) as error:
            self.error = error
            raise
        return fields

    def next_block(self) -> Optional[bytes]:
        """The next block of stored bytes; None at the end of the walk."""
        while not self.over:
            fields = self._next(False)
            if fields is not None and fields[0] == EVENT_DATA:
                return fields[9]
        if self.error is not None:
            raise self.error
        return None

    def rest(self) -> bytes:
        """Everything left, gathered by the reader into one bytes object."""
        while not self.over:
            self._next(True)
        if self.error is not None:
            raise self.error
        return self.reader.take_gathered()
