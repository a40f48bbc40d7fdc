"""Python access to libravelin through ctypes: blocks and whole archives.

    import ravelin
    block = ravelin.compress(data, level=2)
    assert ravelin.decompress(block, len(data)) == data
    archive = ravelin.pack(data, name="book.txt")
    assert ravelin.unpack(archive) == [("book.txt", data)]

The shared library is found through RAVELIN_LIBRARY (a path) when that is
set, else as the system finds libravelin.so.0. Every failure raises
RavelinError with the library's status name and text.
"""
import ctypes
import ctypes.util
import os

__all__ = ["RavelinError", "version", "compress_bound", "compress",
           "decompress", "pack", "unpack"]

_OK = 0
_END = 1
_EVENT_FILE = 3
_EVENT_DATA = 4
_EVENT_DAMAGE = 5
_EVENT_FILE_END = 6


class RavelinError(Exception):
    """A negative ravelin_status; .status holds the code, .name its name."""

    def __init__(self, status):
        self.status = status
        self.name = _lib.ravelin_status_name(status).decode()
        super().__init__("%s: %s" % (self.name,
                                     _lib.ravelin_status_text(status).decode()))


class _WriterOptions(ctypes.Structure):
    _fields_ = [("level", ctypes.c_int32),
                ("name", ctypes.c_char_p),
                ("name_length", ctypes.c_size_t),
                ("file_size", ctypes.c_uint64),
                ("threads", ctypes.c_uint32),
                ("size_unknown", ctypes.c_int32)]


# Mirrors ravelin_event in ravelin/archive.h field for field; ctypes lays it
# out with the C compiler's alignment rules.
class _Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int),
                ("status", ctypes.c_int),
                ("offset", ctypes.c_uint64),
                ("member", ctypes.c_uint32),
                ("chunk_id", ctypes.c_uint32),
                ("method", ctypes.c_uint32),
                ("payload_size", ctypes.c_uint32),
                ("chunk_extra", ctypes.c_uint32),
                ("name", ctypes.POINTER(ctypes.c_char)),
                ("name_length", ctypes.c_size_t),
                ("file_size", ctypes.c_uint32),
                ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("length", ctypes.c_size_t),
                ("computed_checksum", ctypes.c_uint32),
                ("expected_checksum", ctypes.c_uint32),
                ("chunk_count", ctypes.c_uint32),
                ("file_bytes", ctypes.c_uint64)]


def _load():
    path = os.environ.get("RAVELIN_LIBRARY") or ctypes.util.find_library("ravelin")
    lib = ctypes.CDLL(path or "libravelin.so.0")
    p = ctypes.c_void_p
    signatures = {
        "ravelin_version_string": (ctypes.c_char_p, []),
        "ravelin_status_name": (ctypes.c_char_p, [ctypes.c_int]),
        "ravelin_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "ravelin_compress_bound": (ctypes.c_int32, [ctypes.c_int32]),
        "ravelin_compress": (ctypes.c_int32, [ctypes.c_int32, p, ctypes.c_int32,
                                              p, ctypes.c_int32]),
        "ravelin_decompress": (ctypes.c_int32, [p, ctypes.c_int32, p,
                                                ctypes.c_int32]),
        "ravelin_sink_to_memory": (ctypes.c_int, [ctypes.POINTER(p)]),
        "ravelin_sink_data": (None, [p, ctypes.POINTER(p),
                                     ctypes.POINTER(ctypes.c_size_t)]),
        "ravelin_sink_free": (None, [p]),
        "ravelin_source_from_memory": (ctypes.c_int, [p, ctypes.c_size_t,
                                                      ctypes.POINTER(p)]),
        "ravelin_source_free": (None, [p]),
        "ravelin_writer_options_init": (None, [ctypes.POINTER(_WriterOptions)]),
        "ravelin_writer_create": (ctypes.c_int, [ctypes.POINTER(_WriterOptions),
                                                 p, ctypes.POINTER(p)]),
        "ravelin_writer_start": (ctypes.c_int, [p]),
        "ravelin_writer_write": (ctypes.c_int, [p, p, ctypes.c_size_t]),
        "ravelin_writer_finish": (ctypes.c_int, [p]),
        "ravelin_writer_free": (None, [p]),
        "ravelin_reader_create": (ctypes.c_int, [p, p, ctypes.POINTER(p)]),
        "ravelin_reader_next": (ctypes.c_int, [p, ctypes.POINTER(_Event)]),
        "ravelin_reader_free": (None, [p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _load()


def _check(status):
    if status < 0:
        raise RavelinError(status)
    return status


def version():
    """The library's version text, such as "0.1.0"."""
    return _lib.ravelin_version_string().decode()


def compress_bound(length):
    """The output room compress needs for length input bytes."""
    return _lib.ravelin_compress_bound(length)


def compress(data, level=2):
    """One compressed block of data (bytes-like) at the given level."""
    data = bytes(data)
    room = compress_bound(len(data))
    if room <= 0:
        raise RavelinError(-3)  # RAVELIN_ERROR_INPUT_TOO_LARGE
    out = ctypes.create_string_buffer(room)
    size = _check(_lib.ravelin_compress(level, data, len(data), out, room))
    return out.raw[:size]


def decompress(block, size):
    """The size bytes that block expands to; RavelinError when it does not."""
    block = bytes(block)
    out = ctypes.create_string_buffer(max(size, 1))
    produced = _check(_lib.ravelin_decompress(block, len(block), out, size))
    return out.raw[:produced]


def pack(data, name, level=2):
    """A whole archive, as bytes, holding data under the stored name."""
    data = bytes(data)
    encoded = name.encode() if isinstance(name, str) else bytes(name)
    options = _WriterOptions()
    _lib.ravelin_writer_options_init(ctypes.byref(options))
    options.level = level
    options.name = encoded
    options.name_length = len(encoded)
    options.file_size = len(data)
    sink = ctypes.c_void_p()
    writer = ctypes.c_void_p()
    try:
        _check(_lib.ravelin_sink_to_memory(ctypes.byref(sink)))
        _check(_lib.ravelin_writer_create(ctypes.byref(options), sink,
                                          ctypes.byref(writer)))
        _check(_lib.ravelin_writer_start(writer))
        _check(_lib.ravelin_writer_write(writer, data, len(data)))
        _check(_lib.ravelin_writer_finish(writer))
        where = ctypes.c_void_p()
        length = ctypes.c_size_t()
        _lib.ravelin_sink_data(sink, ctypes.byref(where), ctypes.byref(length))
        return ctypes.string_at(where, length.value)
    finally:
        _lib.ravelin_writer_free(writer)
        _lib.ravelin_sink_free(sink)


def unpack(archive):
    """Every stored file as (name, bytes) pairs, in order. The first damage
    of any kind raises RavelinError: nothing partial is returned."""
    archive = bytes(archive)
    source = ctypes.c_void_p()
    reader = ctypes.c_void_p()
    files = []
    try:
        _check(_lib.ravelin_source_from_memory(archive, len(archive),
                                               ctypes.byref(source)))
        _check(_lib.ravelin_reader_create(None, source, ctypes.byref(reader)))
        event = _Event()
        pieces = None
        while _check(_lib.ravelin_reader_next(reader, ctypes.byref(event))) != _END:
            if event.kind == _EVENT_FILE:
                name = ctypes.string_at(event.name, event.name_length)
                pieces = []
            elif event.kind == _EVENT_DATA:
                pieces.append(ctypes.string_at(event.data, event.length))
            elif event.kind == _EVENT_DAMAGE:
                raise RavelinError(event.status)
            elif event.kind == _EVENT_FILE_END:
                _check(event.status)
                files.append((name.decode(errors="surrogateescape"),
                              b"".join(pieces)))
        return files
    finally:
        _lib.ravelin_reader_free(reader)
        _lib.ravelin_source_free(source)
