// Sources and sinks over a file descriptor, memory and caller callbacks.
// (off_t is 64 bits wide on 32-bit systems too: _FILE_OFFSET_BITS comes
// from the build, CMakeLists.txt.)
#include "lib/archive/stream.h"

#include <cerrno>
#include <cstdio>  // SEEK_SET and SEEK_CUR, which <io.h> leaves out
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The kind picks the fields and system calls an object uses. Sinks take all four kinds; the
// constructors below give sources no stream_buffer, so a source's default branch means
// stream_memory.
enum stream_kind { stream_fd, stream_buffer, stream_memory, stream_callbacks };

// One descriptor call moves at most this much: the largest count that the
// Windows calls take as an unsigned int, and well inside ssize_t.
constexpr size_t largest_system_transfer = 1u << 30;

// Returns the bytes read, which may be fewer than asked for, 0 at the end of the input, or -1 on
// an error.
int64_t read_descriptor(int fd, void* buffer, size_t capacity)
{
    // The cut needs no report, since a short count is a normal result: a request for 3 GiB yields
    // 1 GiB at most per call.
    if (capacity > largest_system_transfer)
        capacity = largest_system_transfer;
    for (;;) {
#ifdef _WIN32
        int got = _read(fd, buffer, static_cast<unsigned int>(capacity));
#else
        ssize_t got = read(fd, buffer, capacity);
#endif
        if (got >= 0)
            return got;
        // EINTR means a signal came before any byte was moved, so the same call can simply be
        // repeated.
        if (errno != EINTR)
            return -1;
    }
}

int64_t write_descriptor(int fd, const void* data, size_t length)
{
    // May write less than length; write_sink loops over the rest, so 3 GiB go out in three calls
    // or more.
    if (length > largest_system_transfer)
        length = largest_system_transfer;
    for (;;) {
#ifdef _WIN32
        int put = _write(fd, data, static_cast<unsigned int>(length));
#else
        ssize_t put = write(fd, data, length);
#endif
        if (put >= 0)
            return put;
        if (errno != EINTR)
            return -1;
    }
}

bool seek_descriptor(int fd, uint64_t offset)
{
    // A larger offset would turn negative in the signed cast below.
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return false;
#ifdef _WIN32
    return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
#else
    // With a 32-bit off_t the cast would silently cut large offsets, so the build stops instead.
    static_assert(sizeof(off_t) == 8, "64-bit file positions");
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

// Moves a regular file's position count bytes on, not past its end: the
// count moved, or -1 when fd is no regular file or cannot seek.
int64_t skip_descriptor(int fd, uint64_t count)
{
#ifdef _WIN32
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    __int64 here = _lseeki64(fd, 0, SEEK_CUR);
#else
    struct stat status;
    // Only a regular file has a size to clamp the step against. On this return the position has
    // not moved.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    off_t here = lseek(fd, 0, SEEK_CUR);
#endif
    if (here < 0)
        return -1;
    // The position may already lie past the end, where the subtraction would go negative and the
    // cast make it huge. With size 100 and position 80, left is 20, so a count of 50 moves 20.
    uint64_t left = status.st_size > here
                        ? static_cast<uint64_t>(status.st_size - here)
                        : 0;
    uint64_t step = count < left ? count : left;
#ifdef _WIN32
    if (_lseeki64(fd, static_cast<__int64>(here + step), SEEK_SET) < 0)
        return -1;
#else
    if (lseek(fd, static_cast<off_t>(here + step), SEEK_SET) < 0)
        return -1;
#endif
    return static_cast<int64_t>(step);
}

// Room for a memory sink to hold need bytes: doubling from 64 KiB, so that
// an archive written in batches is copied a few times at most.
bool grow_memory(uint8_t** data, size_t* capacity, size_t need)
{
    // A need of 0 on a fresh sink ends here too, leaving the data pointer null.
    if (need <= *capacity)
        return true;
    // A need of 200000 from empty goes 65536, 131072, 262144.
    size_t room = *capacity == 0 ? 65536 : *capacity;
    while (room < need) {
        // One more doubling would wrap round, and the loop might then never reach need.
        if (room > SIZE_MAX / 2)
            return false;
        room *= 2;
    }
    // A failed realloc leaves the old block valid. The caller's pointer and capacity change only
    // after success, so the sink keeps what it held.
    void* grown = std::realloc(*data, room);
    if (grown == nullptr)
        return false;
    *data = static_cast<uint8_t*>(grown);
    *capacity = room;
    return true;
}

}  // namespace

// A descriptor source uses fd, a memory source data, size and position, a callback source read and
// context. Nothing these refer to is owned by the source.
struct ravelin_source {
    stream_kind kind;
    int fd;
    const uint8_t* data;
    size_t size;
    // Never exceeds size, so size - position cannot wrap.
    size_t position;
    ravelin_read_function read;
    void* context;
};

// For the in-memory kinds position <= size <= capacity holds between calls. Only a stream_memory
// sink owns data.
struct ravelin_sink {
    stream_kind kind;
    int fd;
    uint8_t* data;    // the caller's buffer, or the memory sink's own
    size_t capacity;
    size_t size;      // end of what was written
    size_t position;  // where the next byte goes
    ravelin_write_function write;
    // May be null, which makes the sink one that cannot seek.
    ravelin_seek_function seek;
    void* context;
};

namespace {

// Objects come from malloc, not new: the library needs no C++ runtime, so
// that a C program links the static library with the C compiler.
template <typename object>
ravelin_status make_object(const object& model, object** made)
{
    // Checked here for all the constructors, which pass their out pointer on untested.
    if (made == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    *made = static_cast<object*>(std::malloc(sizeof(object)));
    // *made is already null by now, and the free functions accept null.
    if (*made == nullptr)
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    **made = model;
    return RAVELIN_OK;
}

// Copies length bytes into a buffer or memory sink at its position.
ravelin_status write_memory(ravelin_sink* sink, const void* data,
                            size_t length)
{
    // Tested before the addition, which could otherwise wrap to a small end and pass the capacity
    // check.
    if (length > SIZE_MAX - sink->position)
        return RAVELIN_ERROR_OUTPUT_TOO_SMALL;
    size_t end = sink->position + length;
    // All or nothing: with capacity 10 and position 8, a write of 3 gives end 11 and is refused
    // with no byte copied and the position unchanged.
    if (sink->kind == stream_buffer && end > sink->capacity)
        return RAVELIN_ERROR_OUTPUT_TOO_SMALL;
    if (sink->kind == stream_memory &&
        !grow_memory(&sink->data, &sink->capacity, end))
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    // Both pointers may be null when length is 0, and memcpy does not allow null even then.
    if (length > 0)
        std::memcpy(sink->data + sink->position, data, length);
    sink->position = end;
    // Overwriting earlier bytes must not shorten the output: 4 bytes written at position 4 of 100
    // give end 8, and size stays 100.
    if (end > sink->size)
        sink->size = end;
    return RAVELIN_OK;
}

}  // namespace

namespace ravelin {

// Returns a count that may be short of capacity, or -1 on failure. A caller that needs a full
// buffer has to call again.
int64_t read_source(ravelin_source* source, void* buffer, size_t capacity)
{
    switch (source->kind) {
    case stream_fd:
        return read_descriptor(source->fd, buffer, capacity);
    case stream_callbacks: {
        int64_t got = source->read(source->context, buffer, capacity);
        if (got > static_cast<int64_t>(capacity))
            return -1;  // claims more than it had room for
        // Any negative callback result becomes -1, so callers see one failure value.
        return got < 0 ? -1 : got;
    }
    default: {
        size_t left = source->size - source->position;
        // With size 10 and position 7, a capacity of 8 copies 3 bytes; the next call returns 0,
        // the end.
        size_t count = left < capacity ? left : capacity;
        if (count > 0)
            std::memcpy(buffer, source->data + source->position, count);
        source->position += count;
        return static_cast<int64_t>(count);
    }
    }
}

// Returns the bytes passed over, fewer than count when the input ends first, or -1 when this
// source cannot skip.
int64_t skip_source(ravelin_source* source, uint64_t count)
{
    switch (source->kind) {
    case stream_fd:
        return skip_descriptor(source->fd, count);
    case stream_callbacks:
        return -1;
    default: {
        size_t left = source->size - source->position;
        // Compared as 64 bits before narrowing, so a count too big for size_t is clamped rather
        // than cut.
        size_t step = count < left ? static_cast<size_t>(count) : left;
        source->position += step;
        return static_cast<int64_t>(step);
    }
    }
}

// Tells whether read_file_at can serve this source. The three results are set only when it returns
// true, and fd remains the source's descriptor, not a copy.
bool source_reads_at(ravelin_source* source, int* fd, uint64_t* position,
                     uint64_t* size)
{
#ifdef _WIN32
    (void)source;
    (void)fd;
    (void)position;
    (void)size;
    return false;
#else
    struct stat status;
    // The kind comes first because other kinds hold -1 in fd.
    if (source->kind != stream_fd || fstat(source->fd, &status) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    off_t here = lseek(source->fd, 0, SEEK_CUR);
    if (here < 0)
        return false;
    *fd = source->fd;
    *position = static_cast<uint64_t>(here);
    *size = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
    return true;
#endif
}

int copy_descriptor(int fd)
{
#ifdef _WIN32
    (void)fd;
    return -1;
#else
    // The copy shares its file position with the original, so a seek or read through one moves
    // both. It is closed across exec and needs its own close_descriptor.
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

bool same_file(int fd, int other)
{
#ifdef _WIN32
    (void)fd;
    (void)other;
    return false;
#else
    struct stat first;
    struct stat second;
    // Inode numbers are unique only within one device, so both must match. A failed fstat also
    // gives false, which therefore does not prove the files differ.
    return fstat(fd, &first) == 0 && fstat(other, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

void close_descriptor(int fd)
{
#ifndef _WIN32
    // Lets the -1 of a failed copy_descriptor be passed here without a test.
    if (fd >= 0)
        close(fd);
#else
    (void)fd;
#endif
}

// Unlike read_source, this goes on until capacity is filled, so a short count means the end of the
// file. pread neither uses nor moves the descriptor's position.
int64_t read_file_at(int fd, void* buffer, size_t capacity, uint64_t offset)
{
#ifdef _WIN32
    (void)fd;
    (void)buffer;
    (void)capacity;
    (void)offset;
    return -1;
#else
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < capacity) {
        // With offset 1000 and capacity 100, a first read of 60 is followed by one for 40 bytes at
        // 1060.
        ssize_t n = pread(fd, out + got, capacity - got,
                          static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read are given up: the buffer may have changed although the result is -1.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
#endif
}

bool source_may_wait(ravelin_source* source)
{
    switch (source->kind) {
    case stream_fd: {
#ifdef _WIN32
        struct _stat64 status;
        // When the status cannot be had, the answer is the cautious one, that reading may wait.
        return _fstat64(source->fd, &status) != 0 ||
               (status.st_mode & _S_IFMT) != _S_IFREG;
#else
        struct stat status;
        return fstat(source->fd, &status) != 0 || !S_ISREG(status.st_mode);
#endif
    }
    case stream_callbacks:
        // Nothing can be learned about a callback without calling it.
        return true;
    default:
        return false;
    }
}

// Succeeds only when all bytes are taken. On a descriptor or callback sink, a failure may come
// after part of the data has gone out.
ravelin_status write_sink(ravelin_sink* sink, const void* data, size_t length)
{
    if (sink->kind == stream_buffer || sink->kind == stream_memory)
        return write_memory(sink, data, length);
    const uint8_t* rest = static_cast<const uint8_t*>(data);
    while (length > 0) {
        int64_t put = sink->kind == stream_fd
                          ? write_descriptor(sink->fd, rest, length)
                          : sink->write(sink->context, rest, length);
        // A write that takes nothing would be offered again for ever.
        if (put <= 0 || static_cast<uint64_t>(put) > length)
            return RAVELIN_ERROR_WRITE;
        rest += put;
        // The check above keeps put within 1 to length, so this reaches 0 without wrapping.
        length -= static_cast<size_t>(put);
    }
    return RAVELIN_OK;
}

ravelin_status seek_sink(ravelin_sink* sink, uint64_t offset)
{
    switch (sink->kind) {
    case stream_fd:
        return seek_descriptor(sink->fd, offset) ? RAVELIN_OK
                                                 : RAVELIN_ERROR_NOT_SEEKABLE;
    case stream_callbacks:
        // Reported like a descriptor that cannot seek, so callers handle both alike.
        if (sink->seek == nullptr)
            return RAVELIN_ERROR_NOT_SEEKABLE;
        return sink->seek(sink->context, offset) < 0
                   ? RAVELIN_ERROR_NOT_SEEKABLE
                   : RAVELIN_OK;
    default:
        // Going past size would leave a gap of bytes never written. An offset equal to size is
        // allowed and resumes appending.
        if (offset > sink->size)
            return RAVELIN_ERROR_BAD_ARGUMENT;
        sink->position = static_cast<size_t>(offset);
        return RAVELIN_OK;
    }
}

// Gives the place of the next write, or -1 when the sink cannot go back to patch earlier output.
int64_t tell_sink(const ravelin_sink* sink)
{
    switch (sink->kind) {
    case stream_fd: {
#ifdef _WIN32
        __int64 here = _lseeki64(sink->fd, 0, SEEK_CUR);
#else
        // Every write to a descriptor opened for appending lands at the
        // end, wherever it was sought to: a patch would be appended.
        int flags = fcntl(sink->fd, F_GETFL);
        if (flags == -1 || (flags & O_APPEND) != 0)
            return -1;
        off_t here = lseek(sink->fd, 0, SEEK_CUR);
#endif
        return here < 0 ? -1 : static_cast<int64_t>(here);
    }
    case stream_callbacks:
        // There is no callback to ask for a position, so 0 is returned however much has been
        // written.
        return sink->seek == nullptr ? -1 : 0;
    default:
        return static_cast<int64_t>(sink->position);
    }
}

}  // namespace ravelin

extern "C" {

ravelin_status ravelin_source_from_fd(int fd, ravelin_source** source)
{
    // The descriptor stays the caller's: ravelin_source_free does not close it. Reading starts at
    // its current position.
    if (fd < 0)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_source>({stream_fd, fd, nullptr, 0, 0, nullptr, nullptr},
                       source);
}

ravelin_status ravelin_source_from_memory(const void* data, size_t size,
                                          ravelin_source** source)
{
    // Null with size 0 is a valid empty source. The bytes are not copied, so they must outlive the
    // source.
    if (data == nullptr && size > 0)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_source>({stream_memory, -1, static_cast<const uint8_t*>(data),
                        size, 0, nullptr, nullptr},
                       source);
}

ravelin_status ravelin_source_from_callbacks(ravelin_read_function read,
                                             void* context,
                                             ravelin_source** source)
{
    if (read == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_source>({stream_callbacks, -1, nullptr, 0, 0, read, context},
                       source);
}

void ravelin_source_free(ravelin_source* source)
{
    // Releases the object alone; descriptor, memory and context are left to the caller.
    std::free(source);
}

ravelin_status ravelin_sink_to_fd(int fd, ravelin_sink** sink)
{
    if (fd < 0)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_sink>({stream_fd, fd, nullptr, 0, 0, 0, nullptr, nullptr,
                      nullptr},
                     sink);
}

ravelin_status ravelin_sink_to_buffer(void* buffer, size_t capacity,
                                      ravelin_sink** sink)
{
    // Null with capacity 0 is allowed and gives a sink that accepts only empty writes.
    if (buffer == nullptr && capacity > 0)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_sink>({stream_buffer, -1, static_cast<uint8_t*>(buffer),
                      capacity, 0, 0, nullptr, nullptr, nullptr},
                     sink);
}

ravelin_status ravelin_sink_to_memory(ravelin_sink** sink)
{
    // Starts without a block; the first write that is not empty allocates one through grow_memory,
    // as realloc of null acts like malloc.
    return make_object<ravelin_sink>({stream_memory, -1, nullptr, 0, 0, 0, nullptr, nullptr,
                      nullptr},
                     sink);
}

ravelin_status ravelin_sink_to_callbacks(ravelin_write_function write,
                                         ravelin_seek_function seek,
                                         void* context, ravelin_sink** sink)
{
    // Only write is required; without seek, seek_sink fails and tell_sink returns -1.
    if (write == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    return make_object<ravelin_sink>({stream_callbacks, -1, nullptr, 0, 0, 0, write, seek,
                      context},
                     sink);
}

void ravelin_sink_data(const ravelin_sink* sink, const void** data,
                       size_t* size)
{
    // Other kinds, and a null sink, yield null and 0. A memory sink's pointer holds only until the
    // next write, which may move the block, or until the sink is freed.
    bool in_memory = sink != nullptr && (sink->kind == stream_buffer ||
                                         sink->kind == stream_memory);
    if (data != nullptr)
        *data = in_memory ? sink->data : nullptr;
    // Reports the end of the output, not the position, so it is right even after a seek back.
    if (size != nullptr)
        *size = in_memory ? sink->size : 0;
}

void ravelin_sink_free(ravelin_sink* sink)
{
    // Only this kind allocated its data; a stream_buffer sink points at the caller's memory. The
    // data goes first, while the sink can still be read.
    if (sink != nullptr && sink->kind == stream_memory)
        std::free(sink->data);
    std::free(sink);
}

}  // extern "C"
