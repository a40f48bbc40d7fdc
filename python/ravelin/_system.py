"""What writing and reading share of the operating system: the umask, the
file stamp, and the temporary file an archive is written to before it
takes its name."""
import os
import tempfile
from typing import Tuple

from . import _ravelin


def umask() -> int:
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


def give_stamp(fd: int, mode: int, mtime_ns: int) -> None:
    """Permission bits and modification time, where the file system takes
    them: like the programs, a file that cannot take them is kept as it
    is."""
    try:
        _ravelin.give_stamp(fd, mode, mtime_ns // 10**9, mtime_ns % 10**9)
    except OSError:
        pass


def refuse_if_exists(dst: str) -> None:
    """An archive is never written over anything: refused before any work
    (the publishing link refuses one that appears meanwhile)."""
    if os.path.lexists(dst):
        raise FileExistsError(17, os.strerror(17), dst)


def temporary_beside(dst: str) -> Tuple[int, str]:
    """A new file, open, in dst's directory under a hidden name of its
    own, for the archive until it is complete: its descriptor and path.
    It has the bits a newly created file gets (0666 less the umask), as
    the programs' archives do, not mkstemp's 0600."""
    directory, base = os.path.split(dst)
    fd, path = tempfile.mkstemp(prefix="." + base + ".", dir=directory or ".")
    try:
        os.fchmod(fd, 0o666 & ~umask())
    except OSError:
        pass
    return fd, path


def publish(temporary: str, dst: str) -> None:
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
