/* The archive API used from C, as an embedding program would: an archive
 * written into memory and read back. Built as C99, so that nothing of C++
 * leaks into the header. */
#include "ravelin/archive.h"

#include <string.h>

/* 0 when the round trip gives back the bytes and the name; a line number
 * of the first check that failed otherwise. */
int archive_round_trip_from_c(const unsigned char* data, size_t size)
{
    ravelin_sink* sink = NULL;
    ravelin_writer* writer = NULL;
    ravelin_writer_options options;
    ravelin_source* source = NULL;
    ravelin_reader* reader = NULL;
    ravelin_event event;
    const void* archive = NULL;
    size_t archive_size = 0;
    size_t back = 0;
    int failed = 0;

    if (ravelin_sink_to_memory(&sink) != RAVELIN_OK)
        return __LINE__;
    ravelin_writer_options_init(&options);
    options.level = 1;
    options.name = "from_c.bin";
    options.name_length = strlen(options.name);
    options.file_size = size;
    if (ravelin_writer_create(&options, sink, &writer) != RAVELIN_OK ||
        ravelin_writer_start(writer) != RAVELIN_OK ||
        ravelin_writer_write(writer, data, size) != RAVELIN_OK ||
        ravelin_writer_finish(writer) != RAVELIN_OK)
        failed = __LINE__;
    ravelin_writer_free(writer);
    ravelin_sink_data(sink, &archive, &archive_size);
    if (!failed &&
        (ravelin_source_from_memory(archive, archive_size, &source) !=
             RAVELIN_OK ||
         ravelin_reader_create(NULL, source, &reader) != RAVELIN_OK))
        failed = __LINE__;
    while (!failed && ravelin_reader_next(reader, &event) == RAVELIN_OK) {
        if (event.kind == RAVELIN_EVENT_FILE &&
            strcmp(event.name, "from_c.bin") != 0)
            failed = __LINE__;
        if (event.kind == RAVELIN_EVENT_DATA) {
            if (back + event.length > size ||
                memcmp(data + back, event.data, event.length) != 0)
                failed = __LINE__;
            back += event.length;
        }
        if (event.kind == RAVELIN_EVENT_FILE_END && event.status != RAVELIN_OK)
            failed = __LINE__;
    }
    if (!failed && (event.kind != RAVELIN_EVENT_END || back != size))
        failed = __LINE__;
    ravelin_reader_free(reader);
    ravelin_source_free(source);
    ravelin_sink_free(sink);
    return failed;
}
