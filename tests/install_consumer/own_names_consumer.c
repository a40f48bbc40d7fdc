/*
 * A user's program whose own global names are those that the library's
 * internals use inside it: it must link against the static library (where
 * any internal with the same global name would be a second definition) and
 * the library must go on using its own. Every one of them here fails the
 * program if the library ever calls it or reads it. The program writes an
 * archive on two threads at level 6 and at level 1, reads them back on two
 * threads, and compresses with a compressor object. Exits 0 when every
 * check holds.
 */
#include <ravelin/ravelin.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void called(const char* name)
{
    printf("own names consumer: the library called the program's %s\n", name);
    exit(1);
}

/* Names of the archive layer... */
const uint8_t archive_signature[8] = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};
uint32_t load_le32(const uint8_t* in)
{
    (void)in;
    called("load_le32");
    return 0;
}
void store_le16(uint8_t* out, uint32_t value)
{
    (void)out;
    (void)value;
    called("store_le16");
}
void* start_crew(uint32_t threads, uint32_t capacity, void* run, void* context)
{
    (void)threads;
    (void)capacity;
    (void)run;
    (void)context;
    called("start_crew");
    return NULL;
}
uint64_t post_job(void* crew)
{
    (void)crew;
    called("post_job");
    return 0;
}
int64_t read_source(void* source, void* buffer, size_t capacity)
{
    (void)source;
    (void)buffer;
    (void)capacity;
    called("read_source");
    return -1;
}
int write_sink(void* sink, const void* data, size_t length)
{
    (void)sink;
    (void)data;
    (void)length;
    called("write_sink");
    return -1;
}
uint32_t adler32_accumulate(uint32_t checksum, const void* data, int32_t length)
{
    (void)checksum;
    (void)data;
    (void)length;
    called("adler32_accumulate");
    return 0;
}
int parse_thread_count(const char* text, uint32_t* threads)
{
    (void)text;
    (void)threads;
    called("parse_thread_count");
    return 0;
}
/* ... and of the codec. */
int32_t compress_fast(const void* input, int32_t length, void* output)
{
    (void)input;
    (void)length;
    (void)output;
    called("compress_fast");
    return 0;
}
int32_t compress_strong(int32_t level, const void* input, int32_t length,
                        void* output)
{
    (void)level;
    (void)input;
    (void)length;
    (void)output;
    called("compress_strong");
    return 0;
}

enum { input_size = 300000 };

static unsigned char input[input_size];
static unsigned char output[input_size];
static unsigned char block[RAVELIN_COMPRESS_BOUND(RAVELIN_BLOCK_SIZE)];
static unsigned char again[RAVELIN_COMPRESS_BOUND(RAVELIN_BLOCK_SIZE)];

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        printf("own names consumer: %s does not hold\n", what);
        ++failures;
    }
}

/* Writes input at level on two threads into a memory sink and reads it
 * back on two threads: true when the file comes back whole. */
static int round_trip(int32_t level)
{
    ravelin_writer_options options;
    ravelin_reader_options reading;
    ravelin_writer* writer = NULL;
    ravelin_reader* reader = NULL;
    ravelin_sink* sink = NULL;
    ravelin_source* source = NULL;
    ravelin_event event;
    const void* archive = NULL;
    size_t size = 0, got = 0;
    int whole;
    ravelin_writer_options_init(&options);
    options.level = level;
    options.name = "names.txt";
    options.name_length = strlen(options.name);
    options.file_size = input_size;
    options.threads = 2;
    if (ravelin_sink_to_memory(&sink) != RAVELIN_OK ||
        ravelin_writer_create(&options, sink, &writer) != RAVELIN_OK ||
        ravelin_writer_start(writer) != RAVELIN_OK ||
        ravelin_writer_write(writer, input, input_size) != RAVELIN_OK ||
        ravelin_writer_finish(writer) != RAVELIN_OK)
        return 0;
    ravelin_writer_free(writer);
    ravelin_sink_data(sink, &archive, &size);
    whole = size > 8 && memcmp(archive, RAVELIN_SIGNATURE, 8) == 0;
    ravelin_reader_options_init(&reading);
    reading.threads = 2;
    if (ravelin_source_from_memory(archive, size, &source) != RAVELIN_OK ||
        ravelin_reader_create(&reading, source, &reader) != RAVELIN_OK)
        return 0;
    while (ravelin_reader_next(reader, &event) == RAVELIN_OK) {
        if (event.kind == RAVELIN_EVENT_DAMAGE)
            whole = 0;
        if (event.kind == RAVELIN_EVENT_DATA && got + event.length <= input_size) {
            memcpy(output + got, event.data, event.length);
            got += event.length;
        }
    }
    ravelin_reader_free(reader);
    ravelin_source_free(source);
    ravelin_sink_free(sink);
    return whole && got == input_size && memcmp(input, output, got) == 0;
}

int main(void)
{
    ravelin_compressor* compressor = NULL;
    int32_t size, expected;
    size_t i;
    for (i = 0; i < input_size; ++i)
        input[i] = (unsigned char)("own names, "[i % 11] + (i / 4096) % 3);

    check(round_trip(6), "an archive at level 6 on two threads");
    check(round_trip(1), "an archive at level 1 on two threads");

    check(ravelin_compressor_create(7, &compressor) == RAVELIN_OK,
          "making a compressor");
    size = ravelin_compressor_compress(compressor, input, RAVELIN_BLOCK_SIZE,
                                       block, (int32_t)sizeof block);
    expected = ravelin_compress(7, input, RAVELIN_BLOCK_SIZE, again,
                                (int32_t)sizeof again);
    check(size > 0 && size == expected && memcmp(block, again, (size_t)size) == 0,
          "the compressor's block is ravelin_compress's");
    check(ravelin_decompress(block, size, output, RAVELIN_BLOCK_SIZE) ==
                  RAVELIN_BLOCK_SIZE &&
              memcmp(output, input, RAVELIN_BLOCK_SIZE) == 0,
          "the block expands back");
    ravelin_compressor_free(compressor);

    if (failures == 0)
        printf("own names consumer: the program's own names stay its own, "
               "all checks hold\n");
    return failures == 0 ? 0 : 1;
}
