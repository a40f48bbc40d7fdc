/*
 * A user's program of the installed archive API: writes a file into an
 * archive in memory, reads it back event by event, then reads a copy with
 * one byte of a block changed and one cut short, and meets a refused
 * argument. Exits 0 when every check holds.
 */
#include <ravelin/ravelin.h>

#include <stdio.h>
#include <string.h>

/* The program fills a static buffer with repeatable text, packs it into a memory sink, and unpacks
   it into a second buffer to compare the two. A failed check only adds to a shared count that
   decides the exit status, so later checks still run, except where there is no sink or no archive
   that fits the copy. The archive pointer comes from the sink, which is freed only after the last
   read. */
enum { input_size = 200000 };

static unsigned char input[input_size];
static unsigned char output[input_size];
static unsigned char copy[2 * input_size];

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        printf("archive consumer: %s does not hold\n", what);
        ++failures;
    }
}

static void fill_input(void)
{
    static const char* const words[] = {"ravelin ", "archive ", "chunk ",
                                        "entry ", "block ", "of ", "the "};
    /* The fixed seed gives the same text on every run. */
    unsigned state = 7;
    int filled = 0;
    while (filled < input_size) {
        const char* word;
        state = state * 1103515245u + 12345u;
        /* The low bits of such a generator repeat quickly, so the upper ones choose. With 32-bit
           unsigned, the first state is 3429651764; shifted it is 52332, a multiple of 7, which
           picks "ravelin ". */
        word = words[(state >> 16) % 7];
        /* The second condition cuts the last word short, so the buffer fills exactly and is never
           overrun. */
        while (*word != '\0' && filled < input_size)
            input[filled++] = (unsigned char)*word++;
    }
}

/* The archive of input into a sink in memory; its size, 0 on a failure. */
static size_t write_archive(ravelin_sink* sink, const void** archive)
{
    ravelin_writer_options options;
    ravelin_writer* writer = NULL;
    size_t size = 0;
    ravelin_writer_options_init(&options);
    options.level = 1;
    options.name = "words.txt";
    options.name_length = strlen(options.name);
    options.file_size = input_size;
    /* The calls must run in this order; the first failure skips the rest and is counted once. */
    if (ravelin_writer_create(&options, sink, &writer) != RAVELIN_OK ||
        ravelin_writer_start(writer) != RAVELIN_OK ||
        ravelin_writer_write(writer, input, input_size) != RAVELIN_OK ||
        ravelin_writer_finish(writer) != RAVELIN_OK)
        check(0, "writing the archive");
    ravelin_writer_free(writer);
    ravelin_sink_data(sink, archive, &size);
    return size;
}

/* Walks size bytes of archive: the file's bytes go to output; the first
 * damage found, or RAVELIN_OK; the walk's last status in *end. */
static int read_archive(const void* archive, size_t size, size_t* got,
                        ravelin_status* end)
{
    ravelin_source* source = NULL;
    ravelin_reader* reader = NULL;
    ravelin_event event;
    int damage = RAVELIN_OK;
    *got = 0;
    *end = RAVELIN_ERROR_OUT_OF_TURN;
    if (ravelin_source_from_memory(archive, size, &source) != RAVELIN_OK ||
        ravelin_reader_create(NULL, source, &reader) != RAVELIN_OK) {
        check(0, "making a reader");
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    }
    while ((*end = ravelin_reader_next(reader, &event)) == RAVELIN_OK) {
        if (event.kind == RAVELIN_EVENT_FILE)
            check(strcmp(event.name, "words.txt") == 0 &&
                      event.file_size == input_size,
                  "the file entry");
        if (event.kind == RAVELIN_EVENT_DATA &&
            *got + event.length <= input_size) {
            memcpy(output + *got, event.data, event.length);
            *got += event.length;
        }
        if (event.kind == RAVELIN_EVENT_DAMAGE && damage == RAVELIN_OK)
            damage = event.status;
    }
    /* The END event carries the walk's result: the first damage. */
    if (*end == RAVELIN_END)
        check(event.status == (damage == RAVELIN_OK ? RAVELIN_END : damage),
              "the walk's end tells its first damage");
    ravelin_reader_free(reader);
    ravelin_source_free(source);
    return damage;
}

int main(void)
{
    ravelin_sink* sink = NULL;
    const void* archive = NULL;
    size_t size, got;
    ravelin_status end;
    ravelin_writer* writer = NULL;
    ravelin_writer_options options;

    fill_input();
    if (ravelin_sink_to_memory(&sink) != RAVELIN_OK)
        return 1;
    size = write_archive(sink, &archive);
    check(size > 0 && size < input_size, "the archive is smaller");
    check(size <= sizeof copy, "the copy holds the archive");
    /* check() does not stop the program, so this must: a larger archive would overrun copy, and a
       size of 0 would wrap in size - 1. */
    if (size == 0 || size > sizeof copy)
        return 1;

    /* && runs left to right, so read_archive has set end, got and output before they are compared. */
    check(read_archive(archive, size, &got, &end) == RAVELIN_OK &&
              end == RAVELIN_END && got == input_size &&
              memcmp(input, output, input_size) == 0,
          "the file comes back whole");

    memcpy(copy, archive, size);
    /* XOR with a nonzero mask always changes the byte, for example 0x61 to 0x21. */
    copy[size / 2] ^= 0x40;
    check(read_archive(copy, size, &got, &end) ==
              RAVELIN_ERROR_CHECKSUM_MISMATCH,
          "a changed byte fails its checksum");
    check(read_archive(archive, size - 1, &got, &end) ==
              RAVELIN_ERROR_TRUNCATED,
          "a cut archive shows as cut");

    ravelin_writer_options_init(&options);
    options.level = 10;
    options.name = "x";
    options.name_length = 1;
    /* writer is still NULL from its declaration, so this also shows that a refused call hands back
       no writer to free. */
    check(ravelin_writer_create(&options, sink, &writer) ==
              RAVELIN_ERROR_BAD_LEVEL && writer == NULL,
          "level 10 is refused");
    check(strcmp(ravelin_status_text(RAVELIN_ERROR_TRUNCATED),
                 "archive cut off") == 0,
          "the status text");
    ravelin_sink_free(sink);
    if (failures == 0)
        printf("archive consumer: %d-byte file, %d-byte archive, all checks "
               "hold\n",
               input_size, (int)size);
    return failures == 0 ? 0 : 1;
}
