/*
 * Round-trips a buffer through both levels of the installed codec and
 * checks that the bytes come back. Built once through the CMake package and
 * once through pkg-config; EXPECTED_VERSION is the version either reports.
 * Exits 0 when every check holds.
 */
#include <codec/codec.h>

#include <stdio.h>
#include <string.h>

enum { input_size = 100000 };

static unsigned char input[input_size];
static unsigned char block[input_size + input_size / 32 + 1];
static unsigned char output[input_size];

int main(void)
{
    int failures = 0;
    static const char* const words[] = {"ravelin ", "block ", "codec ",
                                        "of ", "the ", "archive ", "level ",
                                        "match "};
    uint32_t state = 1;
    int filled = 0;
    while (filled < input_size) {
        /* Words in a random order: matches near and far for both levels. */
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % 8];
        for (; *word != 0 && filled < input_size; ++word)
            input[filled++] = (unsigned char)*word;
    }

    if (strcmp(codec_version, EXPECTED_VERSION) != 0) {
        printf("codec_version is %s, the package says %s\n", codec_version,
               EXPECTED_VERSION);
        ++failures;
    }
    for (int32_t level = 1; level <= 2; ++level) {
        int32_t size = compress_at_level(level, input, input_size, block);
        int32_t bound = input_size + (input_size + 31) / 32;
        if (size <= 0 || size >= input_size || size > bound) {
            printf("level %d: compressed size %d\n", (int)level, (int)size);
            ++failures;
            continue;
        }
        memset(output, 0, sizeof output);
        int32_t back = decompress_block(block, (uint32_t)size, output,
                                        (uint32_t)sizeof output);
        if (back != input_size || memcmp(output, input, input_size) != 0) {
            printf("level %d: %d bytes came back, not the %d put in\n",
                   (int)level, (int)back, input_size);
            ++failures;
        }
    }
    if (failures == 0)
        printf("consumer: Ravelin %s, both levels round-trip %d bytes\n",
               codec_version, input_size);
    return failures == 0 ? 0 : 1;
}
