// Arbitrary bytes through the archive engine. As an archive, read from
// memory and again a few bytes at a time: both walks give the same events,
// and no event breaks the reader's promises (a file's data never passes its
// file_size, a whole file is exactly file_size bytes, data comes only
// between a FILE and its FILE_END). As a file, written by the writer and
// read back: the same bytes, whole.
#include "ravelin/archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "archive_reader_fuzzer: %s\n", what);
    std::abort();
}

struct pieces {
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t piece;
};

int64_t read_pieces(void* context, void* buffer, size_t capacity)
{
    pieces* p = static_cast<pieces*>(context);
    size_t n = p->size - p->position;
    n = n < p->piece ? n : p->piece;
    n = n < capacity ? n : capacity;
    if (n > 0)
        std::memcpy(buffer, p->data + p->position, n);
    p->position += n;
    return static_cast<int64_t>(n);
}

// The walk as text, checked as it goes; the file's bytes go to *contents.
std::string walk(ravelin_source* source, std::string* contents)
{
    ravelin_reader* reader = nullptr;
    if (ravelin_reader_create(nullptr, source, &reader) != RAVELIN_OK)
        fail("no reader");
    std::string text;
    ravelin_event e;
    bool open = false;
    uint64_t seen = 0;
    uint32_t size = 0;
    ravelin_status status;
    while ((status = ravelin_reader_next(reader, &e)) == RAVELIN_OK) {
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %llu %u %u %zu %llu;",
                      e.kind, e.status,
                      static_cast<unsigned long long>(e.offset), e.member,
                      e.chunk_count, e.length,
                      static_cast<unsigned long long>(e.file_bytes));
        text += line;
        if (e.kind == RAVELIN_EVENT_FILE) {
            if (open || std::strlen(e.name) != e.name_length)
                fail("a file that opens badly");
            open = true;
            seen = 0;
            size = e.file_size;
        } else if (e.kind == RAVELIN_EVENT_DATA) {
            seen += e.length;
            if (!open || e.length == 0 || seen > size || seen != e.file_bytes)
                fail("data outside a file or past its size");
            contents->append(reinterpret_cast<const char*>(e.data), e.length);
        } else if (e.kind == RAVELIN_EVENT_FILE_END) {
            // Whole means exactly file_size bytes; shorter, fewer. Damage
            // may end a file at any count.
            if (!open || e.file_bytes != seen ||
                (e.status == RAVELIN_OK && seen != size) ||
                (e.status == RAVELIN_ERROR_FILE_SHORTER && seen >= size))
                fail("a file that ends badly");
            open = false;
        }
    }
    if (status != RAVELIN_END || open)
        fail("a walk that does not end");
    ravelin_reader_free(reader);
    return text;
}

void read_as_archive(const uint8_t* data, size_t size)
{
    ravelin_source* whole = nullptr;
    ravelin_source_from_memory(data, size, &whole);
    std::string contents;
    std::string events = walk(whole, &contents);
    ravelin_source_free(whole);

    pieces p = {data, size, 0, size == 0 ? 1u : data[0] % 17u + 1u};
    ravelin_source* trickle = nullptr;
    ravelin_source_from_callbacks(read_pieces, &p, &trickle);
    std::string trickled_contents;
    if (walk(trickle, &trickled_contents) != events ||
        trickled_contents != contents)
        fail("a walk that depends on how the source hands out its bytes");
    ravelin_source_free(trickle);
}

void write_and_read_back(const uint8_t* data, size_t size)
{
    ravelin_sink* sink = nullptr;
    ravelin_sink_to_memory(&sink);
    ravelin_writer_options options;
    ravelin_writer_options_init(&options);
    options.level = size > 0 && data[0] & 1 ? 1 : 2;
    options.name = "f";
    options.name_length = 1;
    options.file_size = size;
    ravelin_writer* writer = nullptr;
    if (ravelin_writer_create(&options, sink, &writer) != RAVELIN_OK ||
        ravelin_writer_start(writer) != RAVELIN_OK ||
        ravelin_writer_write(writer, data, size) != RAVELIN_OK ||
        ravelin_writer_finish(writer) != RAVELIN_OK)
        fail("a write that failed");
    ravelin_writer_free(writer);
    const void* archive = nullptr;
    size_t archive_size = 0;
    ravelin_sink_data(sink, &archive, &archive_size);
    ravelin_source* source = nullptr;
    ravelin_source_from_memory(archive, archive_size, &source);
    std::string contents;
    walk(source, &contents);
    if (contents.size() != size ||
        (size > 0 && std::memcmp(contents.data(), data, size) != 0))
        fail("a file that does not come back");
    ravelin_source_free(source);
    ravelin_sink_free(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    read_as_archive(data, size);
    write_and_read_back(data, size);
    return 0;
}
