// The compressor: an input of any size into members of ferrow's archive.
#include "programs/ravelin/console.h"
#include "programs/ravelin/jobs.h"
#include "ravelin/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Sixteen blocks a read, as ferrow reads: a few hundred reads of a large
// file rather than one a block; the writer cuts them into blocks.
constexpr size_t piece_size = 16 * RAVELIN_BLOCK_SIZE;

// Reads up to length bytes, going on after short reads (a pipe gives what
// it holds) until length bytes came or the input ended: the count read,
// or -1 with errno on an error.
int64_t read_fully(int fd, uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// One member under way: its sink and writer.
struct member {
    ravelin_sink* sink = nullptr;
    ravelin_writer* writer = nullptr;
    uint64_t bytes = 0;  // input bytes given to it
};

void release(member* m)
{
    ravelin_writer_free(m->writer);
    ravelin_sink_free(m->sink);
    *m = member();
}

std::string archive_reason(ravelin_status status)
{
    if (status == RAVELIN_ERROR_WRITE || status == RAVELIN_ERROR_OUT_OF_TURN)
        return std::string("write failed: ") + std::strerror(errno);
    return ravelin_status_text(status);
}

// Starts a member of size bytes (size_unknown when size is negative).
bool open_member(int out_fd, const compress_job& job, int64_t size,
                 member* m, std::string* reason)
{
    ravelin_status status = ravelin_sink_to_fd(out_fd, &m->sink);
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = job.level;
    options.threads = job.threads;
    options.name = job.name.data();
    options.name_length = job.name.size();
    options.file_size = size < 0 ? 0 : static_cast<uint64_t>(size);
    options.size_unknown = size < 0 ? 1 : 0;
    if (status == RAVELIN_OK)
        status = ravelin_writer_create(&options, m->sink, &m->writer);
    if (status == RAVELIN_OK)
        status = ravelin_writer_start(m->writer);
    if (status != RAVELIN_OK) {
        *reason = archive_reason(status);
        release(m);
        return false;
    }
    return true;
}

bool close_member(member* m, job_result* result)
{
    errno = 0;
    ravelin_status status = ravelin_writer_finish(m->writer);
    uint64_t out = 0;
    ravelin_writer_counts(m->writer, nullptr, &out);
    release(m);
    if (status != RAVELIN_OK) {
        result->reason = archive_reason(status);
        return false;
    }
    result->bytes_out += out;
    result->members += 1;
    return true;
}

bool give(member* m, const uint8_t* data, size_t length, job_result* result)
{
    errno = 0;
    ravelin_status status = ravelin_writer_write(m->writer, data, length);
    if (status != RAVELIN_OK) {
        result->reason = archive_reason(status);
        return false;
    }
    m->bytes += length;
    return true;
}

// The size of the member that starts at offset of an input of size bytes
// (size at least the threshold: the input is cut).
int64_t member_length(uint64_t size, uint64_t offset, const compress_job& job)
{
    uint64_t rest = size - offset;
    return static_cast<int64_t>(rest < job.member_size ? rest
                                                       : job.member_size);
}

}  // namespace

bool compress_descriptor(int in_fd, int64_t size, int out_fd,
                         const compress_job& job, progress_meter* meter,
                         job_result* result)
{
    *result = job_result();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[piece_size]);
    bool known = size >= 0;
    uint64_t total = known ? static_cast<uint64_t>(size) : 0;
    bool cut = known && total >= job.threshold;
    member m;
    // The bytes written beyond the members already finished.
    uint64_t finished_out = 0;
    if (!open_member(out_fd, job,
                     !known ? -1 : cut ? member_length(total, 0, job) : size,
                     &m, &result->reason))
        return false;
    uint64_t bytes_in = 0;
    bool ok = true;
    for (;;) {
        if (known && bytes_in == total)
            break;
        // A member takes at most member_size bytes; a streamed input that
        // may still end below the threshold decides at its first member's
        // end, with one more block.
        size_t want = piece_size;
        if (cut || !known) {
            uint64_t room =
                job.member_size > m.bytes ? job.member_size - m.bytes : 0;
            if (room < want)
                want = static_cast<size_t>(room);
        }
        if (!cut && !known && want == 0) {
            // The first member is full: one more block decides. Fewer
            // bytes than the threshold in all: they join it, as ferrow
            // would have written them; otherwise the input is cut here.
            uint64_t probe = job.threshold - bytes_in;
            int64_t n = read_fully(in_fd, buffer.get(),
                                   static_cast<size_t>(probe));
            if (n < 0) {
                result->reason = std::strerror(errno);
                ok = false;
                break;
            }
            if (static_cast<uint64_t>(n) < probe) {
                if (n > 0 && !give(&m, buffer.get(), static_cast<size_t>(n),
                                   result)) {
                    ok = false;
                    break;
                }
                bytes_in += static_cast<uint64_t>(n);
                break;
            }
            cut = true;
            if (!close_member(&m, result) ||
                !open_member(out_fd, job, -1, &m, &result->reason)) {
                ok = false;
                break;
            }
            finished_out = result->bytes_out;
            if (!give(&m, buffer.get(), static_cast<size_t>(n), result)) {
                ok = false;
                break;
            }
            bytes_in += static_cast<uint64_t>(n);
            continue;
        }
        if (want == 0) {
            // The member is full and the input is cut: the next member
            // begins, once there is a byte for it.
            int64_t n = 0;
            if (!known) {
                n = read_fully(in_fd, buffer.get(),
                               static_cast<size_t>(std::min<uint64_t>(
                                   piece_size, job.member_size)));
                if (n < 0) {
                    result->reason = std::strerror(errno);
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
            }
            if (!close_member(&m, result) ||
                !open_member(out_fd, job,
                             known ? member_length(total, bytes_in, job) : -1,
                             &m, &result->reason) ||
                (n > 0 &&
                 !give(&m, buffer.get(), static_cast<size_t>(n), result))) {
                ok = false;
                break;
            }
            finished_out = result->bytes_out;
            bytes_in += static_cast<uint64_t>(n);
            continue;
        }
        if (known && bytes_in + want > total)
            want = static_cast<size_t>(total - bytes_in);
        int64_t n = read_fully(in_fd, buffer.get(), want);
        if (n < 0) {
            result->reason = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) {
            if (known && bytes_in != total) {
                result->reason = "file shrank while being read";
                ok = false;
            }
            break;
        }
        if (!give(&m, buffer.get(), static_cast<size_t>(n), result)) {
            ok = false;
            break;
        }
        bytes_in += static_cast<uint64_t>(n);
        // The ratio of what is gathered: blocks still in flight on the
        // workers have no archive bytes yet.
        uint64_t gathered = 0, out = 0;
        ravelin_writer_progress(m.writer, &gathered);
        ravelin_writer_counts(m.writer, nullptr, &out);
        update_meter(meter, bytes_in - m.bytes + gathered, finished_out + out);
    }
    if (ok && known && bytes_in == total) {
        // A file that grew is packed as it was measured, as ferrow does
        // not: tell the user rather than drop bytes silently.
        uint8_t extra;
        ssize_t n;
        do
            n = read(in_fd, &extra, 1);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            result->reason = "file grew while being read";
            ok = false;
        }
    }
    if (!ok) {
        release(&m);
        return false;
    }
    result->bytes_in = bytes_in;
    return close_member(&m, result);
}
