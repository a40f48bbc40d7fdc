"""ravelin.open and RavelinFile: an archive as a binary file object, read
as the stored bytes stream out of it, or written as they come, the way
gzip.open and zstandard.open are used."""
import io
import os
import shutil
import tempfile
from typing import (IO, TYPE_CHECKING, BinaryIO, List, Literal, Optional,
                    TextIO, Union, cast, overload)

from . import _ravelin
from .errors import Error
from .reading import Stream, open_source
from .writing import ArchiveWriter, appends

if TYPE_CHECKING:
    from ._ravelin import ReadableBuffer

__all__ = ["RavelinFile", "open"]

FileTarget = Union[str, "os.PathLike[str]", BinaryIO, IO[bytes]]

# The stored name of what is written to a file object, and to a path
# without the .frw suffix: ferrow's for its standard input.
_STREAM_NAME = "stdin"
_SUFFIX = ".frw"


def _default_name(target: FileTarget) -> str:
    """The stored name for an archive written at a path "x.frw": "x", as
    `ferrow x x.frw` would store it (when "x" can be extracted)."""
    if isinstance(target, (str, os.PathLike)):
        base = os.path.basename(os.fspath(target))
        if base.endswith(_SUFFIX) and _ravelin.name_extracts(
                os.fsencode(base[:-len(_SUFFIX)])):
            return base[:-len(_SUFFIX)]
    return _STREAM_NAME


class RavelinFile(io.BufferedIOBase):
    """An archive as a binary file object (see ravelin.open, which also
    gives the text forms).

    Mode "rb" reads the stored bytes of every file of the archive, joined
    (as `deferrow -c` writes them), in memory bounded by a few blocks for
    every thread of the reader, whatever the archive holds: read(n),
    read1, readinto, readline, iteration by lines, peek; tell() counts the
    bytes read; seek goes forward only, by reading. Every block is checked
    before its bytes are given: damage raises the package's ArchiveDamage
    subclass where it is found (the bytes before it are given first), and
    again at every later read, so that no read ends short in silence.

    Modes "wb" and "xb" pack the bytes written into an archive of one file
    under the stored name name (default: a path "x.frw" stores "x", else
    "stdin"), as they come. A path is written to a temporary file beside
    it and takes the name at close(), when complete ("wb" replaces what
    had it, "xb" refuses an existing name with FileExistsError); an
    exception in a with block leaves nothing. A file object is written
    from where it stands and stays open: the size, unknown until close(),
    is patched into the file entry when the file object can seek back;
    into a pipe, or a file opened for appending, the archive is spooled to
    a temporary file and copied front to back at close().

    file is a path or a binary file object. level (writing) as for pack;
    threads: None picks, 1 this thread alone, N on N."""

    def __init__(self, file: FileTarget, mode: str = "rb", *,
                 level: int = 2, threads: Optional[int] = None,
                 name: Optional[Union[str, bytes]] = None) -> None:
        super().__init__()
        if mode in ("r", "rb"):
            self._reading = True
        elif mode in ("w", "wb", "x", "xb"):
            self._reading = False
        else:
            raise ValueError("mode must be 'rb', 'wb' or 'xb' (or their "
                             "text forms through ravelin.open), not %r"
                             % (mode,))
        self.mode = mode[0] + "b"
        self._fd: Optional[int] = None
        self._stream: Optional[Stream] = None
        self._block = b""
        self._at = 0
        self._position = 0
        self._archive: Optional[ArchiveWriter] = None
        self._spool: Optional[IO[bytes]] = None
        self._target: Optional[FileTarget] = None
        if self._reading:
            if name is not None:
                raise ValueError("name is for writing")
            if not isinstance(file, (str, os.PathLike)) and not hasattr(
                    file, "read"):
                raise TypeError("file is a path or a binary file object")
            reader, self._fd = open_source(file, threads)
            self._stream = Stream(reader)
        else:
            self._open_for_writing(file, self.mode == "xb", level,
                                   0 if threads is None else threads,
                                   _default_name(file) if name is None
                                   else name)

    def _open_for_writing(self, file: FileTarget, exclusive: bool,
                          level: int, threads: int,
                          name: Union[str, bytes]) -> None:
        if isinstance(file, (str, os.PathLike)):
            self._archive = (ArchiveWriter(file, name, level, threads)
                             if exclusive else ArchiveWriter._replacing(
                                 file, name, level, threads))
            return
        if not hasattr(file, "write"):
            raise TypeError("file is a path or a binary file object")
        seekable = False
        try:
            seekable = bool(file.seekable())
        except (AttributeError, OSError, ValueError):
            pass
        if seekable and not appends(file):
            self._archive = ArchiveWriter(file, name, level, threads)
            return
        # The entry cannot be patched where the archive goes: the whole
        # archive waits in a temporary file, which can.
        self._spool = tempfile.TemporaryFile()
        self._target = file
        try:
            self._archive = ArchiveWriter(self._spool, name, level, threads)
        except BaseException:
            self._spool.close()
            raise

    # --- what every file object answers

    def readable(self) -> bool:
        self._check_open()
        return self._reading

    def writable(self) -> bool:
        self._check_open()
        return not self._reading

    def seekable(self) -> bool:
        return False

    def tell(self) -> int:
        """The count of stored bytes read or written so far."""
        self._check_open()
        if self._archive is not None:
            return self._archive.tell()
        return self._position

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on a closed file")

    def _check_reading(self) -> Stream:
        self._check_open()
        if self._stream is None:
            raise io.UnsupportedOperation("not open for reading")
        return self._stream

    # --- reading

    def _fill(self) -> bool:
        """Makes the current block hold unread bytes; False at the end."""
        if self._at < len(self._block):
            return True
        block = self._check_reading().next_block()
        self._block, self._at = (b"", 0) if block is None else (block, 0)
        return block is not None

    def _more(self, taken: bool) -> bool:
        """_fill for a read that may already have taken bytes: damage then
        ends this read with them (it raises at the next), else raises."""
        try:
            return self._fill()
        except (Error, OSError):
            if not taken:
                raise
            return False

    def _take(self, count: int) -> bytes:
        """Up to count bytes of the current block."""
        at = self._at
        if at == 0 and count >= len(self._block):
            piece = self._block
        else:
            piece = self._block[at:at + count]
        self._at = at + len(piece)
        self._position += len(piece)
        return piece

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to size bytes (all that are left when size is negative or
        None); fewer only at the end of the archive's files."""
        stream = self._check_reading()
        if size is None or size < 0:
            head = self._take(len(self._block))
            rest = stream.rest()
            self._position += len(rest)
            return head + rest if head else rest
        pieces: List[bytes] = []
        wanted = size
        while wanted > 0 and self._more(bool(pieces)):
            piece = self._take(wanted)
            pieces.append(piece)
            wanted -= len(piece)
        return pieces[0] if len(pieces) == 1 else b"".join(pieces)

    def read1(self, size: int = -1) -> bytes:
        """Bytes of at most one block (the current one), and at most size
        of them when size is not negative."""
        self._check_reading()
        if size == 0 or not self._fill():
            return b""
        return self._take(len(self._block) if size < 0 else size)

    def peek(self, size: int = 0) -> bytes:
        """The unread bytes of the current block, without taking them."""
        self._check_reading()
        if not self._fill():
            return b""
        return self._block[self._at:]

    def readinto(self, buffer: "ReadableBuffer") -> int:  # type: ignore[override]
        """Fills buffer (any writable buffer) as read(len) would; the count
        of bytes put in it."""
        view = memoryview(buffer).cast("B")
        done = 0
        while done < len(view) and self._more(done > 0):
            piece = self._take(len(view) - done)
            view[done:done + len(piece)] = piece
            done += len(piece)
        return done

    def readinto1(self, buffer: "ReadableBuffer") -> int:  # type: ignore[override]
        """As readinto, with the bytes of at most one block."""
        view = memoryview(buffer).cast("B")
        piece = self.read1(len(view))
        view[:len(piece)] = piece
        return len(piece)

    def readline(self, size: Optional[int] = -1) -> bytes:
        """The bytes up to and with the next newline, or up to size."""
        self._check_reading()
        limit = -1 if size is None else size
        pieces: List[bytes] = []
        taken = 0
        while (limit < 0 or taken < limit) and self._more(bool(pieces)):
            end = self._block.find(b"\n", self._at)
            count = len(self._block) - self._at if end < 0 else end + 1 - self._at
            if limit >= 0:
                count = min(count, limit - taken)
            piece = self._take(count)
            pieces.append(piece)
            taken += len(piece)
            if piece.endswith(b"\n"):
                break
        return b"".join(pieces)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Forward only, by reading: to offset (SEEK_SET) or offset further
        on (SEEK_CUR); the new position."""
        self._check_reading()
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._position + offset
        else:
            raise io.UnsupportedOperation("only SEEK_SET and SEEK_CUR")
        if target < self._position:
            raise io.UnsupportedOperation("an archive is read forward only")
        while self._position < target and self._fill():
            self._take(target - self._position)
        return self._position

    # --- writing

    def write(self, data: "ReadableBuffer") -> int:  # type: ignore[override]
        """Packs more bytes; returns their count."""
        self._check_open()
        if self._archive is None:
            raise io.UnsupportedOperation("not open for writing")
        return self._archive.write(data)

    def flush(self) -> None:
        """Nothing to do: blocks go out as they fill, the rest at close."""
        self._check_open()

    def close(self) -> None:
        """Ends the archive (a path takes its name; a spooled archive is
        copied to its file object) or the reading. Again does nothing."""
        if self.closed:
            return
        try:
            if self._archive is not None:
                self._archive.close()
                self._copy_spool()
        finally:
            self._release()
            super().close()

    def abort(self) -> None:
        """Writing: gives the archive up (a path gets nothing) and closes."""
        if self._archive is not None:
            self._archive.abort()
        self._release()
        super().close()

    def _copy_spool(self) -> None:
        if self._spool is None or self._target is None:
            return
        self._spool.seek(0)
        target = cast(IO[bytes], self._target)
        shutil.copyfileobj(self._spool, target, 1 << 20)
        flush = getattr(target, "flush", None)
        if flush is not None:
            flush()

    def _release(self) -> None:
        if self._spool is not None:
            self._spool.close()
            self._spool = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
        self._stream = None
        self._block = b""

    def __enter__(self) -> "RavelinFile":
        self._check_open()
        return self

    def __exit__(self, kind: object, value: object,
                 traceback: object) -> None:
        if kind is not None and self._archive is not None:
            self.abort()
        else:
            self.close()

    def __del__(self) -> None:
        # Dropped unclosed: an archive being written is given up, not
        # published half done.
        try:
            if not self.closed:
                self.abort()
        except Exception:
            pass


@overload
def open(file: FileTarget,
         mode: Literal["rb", "wb", "xb", "r", "w", "x"] = "rb", *,
         level: int = 2, threads: Optional[int] = None,
         name: Optional[Union[str, bytes]] = None, encoding: None = None,
         errors: None = None, newline: None = None) -> RavelinFile: ...


@overload
def open(file: FileTarget, mode: Literal["rt", "wt", "xt"], *,
         level: int = 2, threads: Optional[int] = None,
         name: Optional[Union[str, bytes]] = None,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> TextIO: ...


@overload
def open(file: FileTarget, mode: str, *, level: int = 2,
         threads: Optional[int] = None,
         name: Optional[Union[str, bytes]] = None,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[RavelinFile, TextIO]: ...


def open(file: FileTarget, mode: str = "rb", *, level: int = 2,
         threads: Optional[int] = None,
         name: Optional[Union[str, bytes]] = None,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[RavelinFile, TextIO]:
    """Opens an archive as a file object, like gzip.open.

        with ravelin.open("log.frw", "wt", encoding="utf-8") as out:
            print("a line", file=out)
        with ravelin.open("log.frw", "rb") as archive:
            for line in archive: ...

    mode "rb" (or "r") reads the stored bytes of the archive's files,
    joined; "wb" ("w") writes an archive, replacing what has the name;
    "xb" ("x") writes one under a name that must not exist. The text forms
    "rt", "wt", "xt" give an io.TextIOWrapper with encoding, errors and
    newline, which the binary modes refuse. file is a path or a binary
    file object; level, threads and name as for RavelinFile."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("mode %r is both binary and text" % (mode,))
        binary = RavelinFile(file, mode.replace("t", "b"), level=level,
                             threads=threads, name=name)
        return io.TextIOWrapper(cast(BinaryIO, binary), encoding, errors,
                                newline)
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for the text "
                         "modes")
    return RavelinFile(file, mode, level=level, threads=threads, name=name)
