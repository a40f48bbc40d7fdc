// The decompressor: one file out of an archive, its members joined.
#include "programs/ravelin/console.h"
#include "programs/ravelin/jobs.h"
#include "programs/ravelin/output.h"
#include "ravelin/archive.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// The file's bytes gathered into writes of 1 MiB: a block a write would
// cost a pipe reader a wake-up every 64 KiB. A walk that fails still
// writes out the verified bytes it gathered, as a block a write would.
struct output_batch {
    int fd;
    std::vector<uint8_t> bytes;
    ~output_batch()
    {
        if (!bytes.empty())
            (void)flush();
    }
    // Flushes only once the gathered bytes reach batch_size: with pieces of 64 KiB, the sixteenth
    // triggers the write. False means that this write failed, with the cause in errno.
    bool add(const uint8_t* data, size_t length)
    {
        bytes.insert(bytes.end(), data, data + length);
        return bytes.size() < batch_size || flush();
    }
    bool flush()
    {
        bool ok = write_all(fd, bytes.data(), bytes.size());
        // Cleared after a failed write too, so that the destructor does not try the same bytes a
        // second time.
        bytes.clear();
        return ok;
    }
    static constexpr size_t batch_size = size_t{1} << 20;
};

struct walk {
    ravelin_source* source = nullptr;
    ravelin_reader* reader = nullptr;
    ~walk()
    {
        // The reader was created on the source, so it goes first.
        ravelin_reader_free(reader);
        ravelin_source_free(source);
    }
};

// Takes the length because an event gives its name as pointer and length.
std::string quoted(const char* name, size_t length)
{
    return "'" + std::string(name, length) + "'";
}

}  // namespace

// Drives the reader event by event until the end of the archive, a failure or a second file name.
// A negative out_fd writes nothing but still expands and counts the data; with list set, the data
// is passed over. On false, result holds the reason, and verified bytes may already have been
// written.
bool decompress_descriptor(int in_fd, const decompress_job& job,
                           progress_meter* meter, archive_summary* summary,
                           job_result* result)
{
    *result = job_result();
    *summary = archive_summary();
    walk w;
    ravelin_reader_options options;
    ravelin_reader_options_init(&options);
    options.threads = job.threads;
    ravelin_status status = ravelin_source_from_fd(in_fd, &w.source);
    if (status == RAVELIN_OK)
        status = ravelin_reader_create(&options, w.source, &w.reader);
    if (status != RAVELIN_OK) {
        result->reason = ravelin_status_text(status);
        return false;
    }
    // A flag of its own, since a file may have an empty name and summary->name could not tell that
    // from no file seen.
    bool named = false;
    // Declared after w, so it is destroyed first: on an early return the gathered bytes go out
    // before the reader is freed.
    output_batch batch{job.out_fd, {}};
    // Room for a batch just short of full plus one more block, so that add need not reallocate for
    // pieces of up to a block.
    if (job.out_fd >= 0)
        batch.bytes.reserve(output_batch::batch_size + RAVELIN_BLOCK_SIZE);
    ravelin_event event;
    for (;;) {
        // Cleared before each call, so that a nonzero errno after a failure comes from this call
        // and names the system's cause; otherwise the status text does.
        errno = 0;
        status = ravelin_reader_next(w.reader, &event);
        if (status == RAVELIN_END) {
            result->bytes_in = event.offset;
            break;
        }
        if (status != RAVELIN_OK) {
            result->reason = errno != 0 ? std::strerror(errno)
                                        : ravelin_status_text(status);
            return false;
        }
        switch (event.kind) {
        case RAVELIN_EVENT_MEMBER:
            summary->members += 1;
            break;
        // Each member may announce the file again. The same name continues the output, and members
        // of 4, 4 and 2 GiB add up to 10 GiB in stored_bytes.
        case RAVELIN_EVENT_FILE:
            if (!named) {
                summary->name.assign(event.name, event.name_length);
                named = true;
            } else if (summary->name !=
                       std::string(event.name, event.name_length)) {
                // ravelin gives back one file; several are deferrow's.
                result->reason = "holds several files (" +
                                 quoted(summary->name.data(),
                                        summary->name.size()) +
                                 " and " +
                                 quoted(event.name, event.name_length) +
                                 "); extract it with deferrow";
                return false;
            }
            summary->stored_bytes += event.file_size;
            if (job.list &&
                ravelin_reader_skip_file(w.reader) != RAVELIN_OK) {
                result->reason = "cannot pass over the data";
                return false;
            }
            break;
        case RAVELIN_EVENT_DATA:
            // The write may fail on bytes of earlier events, as they are gathered; bytes_out
            // therefore counts data accepted, not data already written.
            if (job.out_fd >= 0 && !batch.add(event.data, event.length)) {
                result->reason =
                    std::string("write failed: ") + std::strerror(errno);
                return false;
            }
            result->bytes_out += event.length;
            update_meter(meter, event.offset, result->bytes_out);
            break;
        // The first damage ends the walk, so no later data is joined on after a gap.
        case RAVELIN_EVENT_DAMAGE:
            result->reason = std::string("damaged archive: ") +
                             ravelin_status_text(event.status);
            return false;
        case RAVELIN_EVENT_FILE_END:
            if (event.status != RAVELIN_OK) {
                result->reason = std::string("damaged archive: ") +
                                 ravelin_status_text(event.status);
                return false;
            }
            break;
        default:
            break;
        }
    }
    // The last part is seldom a full batch. It is flushed here because the destructor drops the
    // result, and a failed last write would pass for success.
    if (job.out_fd >= 0 && !batch.flush()) {
        result->reason = std::string("write failed: ") + std::strerror(errno);
        return false;
    }
    // An archive can reach its end without a file event; that is refused rather than taken for an
    // empty file.
    if (!named) {
        result->reason = "damaged archive: it holds no file";
        return false;
    }
    // Listing passed over the data, so the plain size comes from the sizes the file events stated.
    if (job.list)
        result->bytes_out = summary->stored_bytes;
    return true;
}
