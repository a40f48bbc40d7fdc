"""Writing archives: pack (a file into an archive, as ferrow does),
pack_bytes (in memory) and ArchiveWriter (an archive written as its
file's bytes come)."""
import io
import os
import stat as _stat
import threading
from typing import IO, TYPE_CHECKING, BinaryIO, Optional, Tuple, Union

from . import _ravelin, _system
from .errors import BadArgument, InputTooLarge, NotSeekable

if TYPE_CHECKING:
    from ._ravelin import ReadableBuffer

__all__ = ["pack", "pack_bytes", "ArchiveWriter"]

# ferrow packs files below 2 GiB.
_MAX_FILE_SIZE = (1 << 31) - 1


def stored_name(path: bytes) -> bytes:
    """The name ferrow stores for an input path (the library's rule): from
    just after the last backslash before its final byte (a slash is kept,
    so a path's directories are stored)."""
    return _ravelin.stored_name(path)


def check_stored_name(name: bytes, shown: str) -> None:
    """Refuses a stored name deferrow could not create a file under."""
    if not _ravelin.name_extracts(name):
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
    check_stored_name(encoded, repr(name))
    return _ravelin.pack_bytes(data, encoded, level, threads)


def _refuse_if_archive(fd: int, path: str) -> None:
    signature = _ravelin.SIGNATURE
    if os.pread(fd, len(signature), 0) == signature:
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
    name = stored_name(os.fsencode(src_path))
    check_stored_name(name, src_path)
    _system.refuse_if_exists(dst_path)
    in_fd, status = _open_input(src_path)
    try:
        out_fd, temporary = _system.temporary_beside(dst_path)
        try:
            length = _ravelin.pack_fd(in_fd, out_fd, name, status.st_size,
                                      level, threads)
            _system.give_stamp(out_fd, status.st_mode & 0o777,
                               status.st_mtime_ns)
            os.close(out_fd)
            out_fd = -1
            _system.publish(temporary, dst_path)
        finally:
            if out_fd >= 0:
                os.close(out_fd)
            os.unlink(temporary)
    finally:
        os.close(in_fd)
    return length


def appends(target: object) -> bool:
    """Whether a file object writes at its end whatever its position (a
    file opened with "a", a descriptor with O_APPEND): a seek back to patch
    the file entry would then not land, and the archive would be broken."""
    mode = getattr(target, "mode", None)
    if isinstance(mode, str) and "a" in mode:
        return True
    try:
        fd = target.fileno()  # type: ignore[attr-defined]
    except (AttributeError, OSError, ValueError):
        return False
    try:
        import fcntl
        return bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_APPEND)
    except (ImportError, OSError):
        return False


class ArchiveWriter(io.BufferedIOBase):
    """An archive of one file, written as the file's bytes come: a binary
    file object (io.BufferedIOBase) to write() to, closed by close() or by
    the end of a with block. shutil.copyfileobj, writelines, tarfile and
    io.TextIOWrapper serve.

        with ravelin.ArchiveWriter("log.frw", "log.txt") as archive:
            for line in lines:
                archive.write(line)

    dst is a path or a binary file object. A path is never overwritten
    (FileExistsError): the archive is written to a temporary file beside
    it and takes the name at close(), when complete, with the permission
    bits a new file gets (0666 less the umask); an exception in the with
    block, or abort(), leaves nothing. A file object is written from where
    it stands and stays open; when size is None it must seek back, so a
    pipe, or a file opened for appending, is refused (NotSeekable) before
    anything is written to it (ravelin.open spools for those).

    The stored name is name (str or bytes), as in pack_bytes. size, when
    known, is checked at close() (InputShorter, InputLonger); when None the
    file entry is written with the size found at close(), so the bytes are
    those of an archive whose size was known: pack_bytes of the same data
    and name gives them. Below 4 GiB. level and threads as for pack.

    One thread at a time: a call made while another thread's call is
    under way is refused (RuntimeError) and changes nothing."""

    def __init__(self, dst: Union[str, "os.PathLike[str]", BinaryIO, IO[bytes]],
                 name: Union[str, bytes], level: int = 2, threads: int = 0,
                 size: Optional[int] = None) -> None:
        super().__init__()
        self._start(dst, name, level, threads, size, False)

    @classmethod
    def _replacing(cls, dst: Union[str, "os.PathLike[str]"],
                   name: Union[str, bytes], level: int,
                   threads: int) -> "ArchiveWriter":
        """A writer whose path, at close(), replaces whatever had the
        name (atomically), for ravelin.open's "w" mode."""
        writer = cls.__new__(cls)
        io.BufferedIOBase.__init__(writer)
        writer._start(dst, name, level, threads, None, True)
        return writer

    def _start(self, dst: Union[str, "os.PathLike[str]", BinaryIO, IO[bytes]],
               name: Union[str, bytes], level: int, threads: int,
               size: Optional[int], replace: bool) -> None:
        self._writer: Optional[_ravelin.Writer] = None
        self._path: Optional[str] = None
        self._temporary: Optional[str] = None
        self._replace = replace
        self._fd = -1
        self._length: Optional[int] = None
        self._taken = 0
        self._turn = threading.Lock()
        encoded = os.fsencode(name)
        check_stored_name(encoded, repr(name))
        destination: Union[int, BinaryIO, IO[bytes]]
        if isinstance(dst, (str, os.PathLike)):
            self._path = os.fspath(dst)
            if not replace:
                _system.refuse_if_exists(self._path)
            self._fd, self._temporary = _system.temporary_beside(self._path)
            destination = self._fd
        else:
            if size is None and appends(dst):
                raise NotSeekable(detail="the file object appends, so the "
                                  "file entry cannot be written back before "
                                  "the data")
            destination = dst
        try:
            self._writer = _ravelin.Writer(destination, encoded, level,
                                           threads,
                                           -1 if size is None else size)
        except BaseException:
            self._discard()
            raise

    def _take_turn(self) -> None:
        if not self._turn.acquire(blocking=False):
            raise RuntimeError("the ArchiveWriter is in use on another "
                               "thread")

    @property
    def closed(self) -> bool:
        return self._writer is None

    def readable(self) -> bool:
        return False

    def writable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return False

    def tell(self) -> int:
        """The count of the file's bytes taken so far."""
        return self._taken

    def write(self, data: "ReadableBuffer") -> int:  # type: ignore[override]
        """Takes more of the file's bytes (any buffer); returns their
        count. A failure ends the archive: close() then raises nothing
        more and abort() cleans up."""
        self._take_turn()
        try:
            if self._writer is None:
                raise ValueError("the archive is closed")
            try:
                taken = self._writer.write(data)
            except BaseException:
                self._give_up()
                raise
            self._taken += taken
            return taken
        finally:
            self._turn.release()

    def flush(self) -> None:
        """Nothing to do: blocks go out as they fill (and at close)."""

    def close(self) -> None:
        """Writes the last block and ends the archive; a path then takes
        its name. Closing again does nothing. The archive's length is
        .length afterwards."""
        self._take_turn()
        try:
            writer, self._writer = self._writer, None
            if writer is None:
                return
            try:
                self._length = writer.finish()
                if self._path is not None and self._temporary is not None:
                    os.close(self._fd)
                    self._fd = -1
                    if self._replace:
                        os.replace(self._temporary, self._path)
                        self._temporary = None
                    else:
                        _system.publish(self._temporary, self._path)
            finally:
                self._discard()
        finally:
            self._turn.release()

    def abort(self) -> None:
        """Gives the archive up: a path gets nothing, a file object keeps
        what was written to it."""
        self._take_turn()
        try:
            self._give_up()
        finally:
            self._turn.release()

    def _give_up(self) -> None:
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
            self._give_up()
        except Exception:
            pass

    def __enter__(self) -> "ArchiveWriter":
        return self

    def __exit__(self, kind: object, value: object,
                 traceback: object) -> None:
        if kind is None:
            self.close()
        else:
            self.abort()
