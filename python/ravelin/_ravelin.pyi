# The compiled part of the package (python/src/).
import array
import mmap
from typing import Mapping, Optional, Tuple, Type, Union

# What the buffer protocol gives: any C-contiguous bytes.
ReadableBuffer = Union[bytes, bytearray, memoryview, array.array, mmap.mmap]

library_version: str
SIGNATURE: bytes
MAX_INPUT_SIZE: int
LEVEL_FAST: int
BLOCK_SIZE: int
LONGEST_STORED_NAME: int
LARGEST_FILE_SIZE: int
CHUNK_FILE_ENTRY: int
CHUNK_DATA: int
METHOD_STORED: int
METHOD_COMPRESSED: int
MOST_THREADS: int

OK: int
END: int
ERROR_BAD_ARGUMENT: int
ERROR_BAD_LEVEL: int
ERROR_INPUT_TOO_LARGE: int
ERROR_OUTPUT_TOO_SMALL: int
ERROR_CORRUPT_BLOCK: int
ERROR_READ: int
ERROR_WRITE: int
ERROR_OUT_OF_MEMORY: int
ERROR_OUT_OF_TURN: int
ERROR_NOT_SEEKABLE: int
ERROR_INPUT_SHORTER: int
ERROR_INPUT_LONGER: int
ERROR_BAD_SIGNATURE: int
ERROR_DAMAGED_ENTRY: int
ERROR_CHECKSUM_MISMATCH: int
ERROR_TRUNCATED: int
ERROR_DECOMPRESSION_FAILED: int
ERROR_UNKNOWN_METHOD: int
ERROR_DATA_WITHOUT_FILE: int
ERROR_FILE_LONGER: int
ERROR_FILE_SHORTER: int
ERROR_NO_FILE_ENTRY: int

EVENT_MEMBER: int
EVENT_ENTRY_START: int
EVENT_FILE: int
EVENT_DATA: int
EVENT_DAMAGE: int
EVENT_FILE_END: int
EVENT_END: int

def compress_block(data: ReadableBuffer, level: int = 2) -> bytes: ...
def decompress_block(data: ReadableBuffer, max_size: int) -> bytes: ...
def compress_bound(length: int) -> int: ...
def pack_bytes(data: ReadableBuffer, name: bytes, level: int, threads: int) -> bytes: ...
def pack_fd(in_fd: int, out_fd: int, name: bytes, file_size: int,
            level: int, threads: int) -> int: ...
def give_stamp(fd: int, mode: int, seconds: int, nanoseconds: int) -> None: ...
def status_name(status: int) -> str: ...
def status_text(status: int) -> str: ...
def stored_name(path: bytes) -> bytes: ...
def extracted_name(name: bytes) -> bytes: ...
def name_extracts(name: bytes) -> bool: ...
def _register_errors(classes: Mapping[int, Type[BaseException]]) -> None: ...

EventFields = Tuple[int, int, int, int, int, int, int, int, Optional[bytes],
                    Optional[bytes], int, int, int, int, int]

class Reader:
    def __init__(self, source: object, threads: int = ...) -> None: ...
    def next_event(self, gather: bool = ...) -> Optional[EventFields]: ...
    def take_gathered(self) -> bytes: ...
    @property
    def result(self) -> int: ...
    def skip_file(self) -> None: ...

class Writer:
    def __init__(self, destination: object, name: bytes, level: int = ...,
                 threads: int = ..., size: int = ...) -> None: ...
    def write(self, data: ReadableBuffer) -> int: ...
    def finish(self) -> int: ...
