/*
 * A user's program of the installed block API: round-trips a buffer through
 * both levels, meets each failure a caller can cause, and checks that the
 * header, the library linked and the package agree on the version
 * (EXPECTED_VERSION is the one the CMake package or pkg-config reports).
 * Exits 0 when every check holds.
 */
#include <ravelin/ravelin.h>

#include <stdio.h>
#include <string.h>

enum { input_size = 100000 };

static unsigned char input[input_size];
/* A constant expression: the bound sizes a static buffer. */
static unsigned char block[RAVELIN_COMPRESS_BOUND(input_size)];
static unsigned char same_block[RAVELIN_COMPRESS_BOUND(input_size)];
static unsigned char output[input_size];

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        printf("block consumer: %s does not hold\n", what);
        ++failures;
    }
}

/* Words in a random order: matches near and far for both levels. */
static void fill_input(void)
{
    static const char* const words[] = {"ravelin ", "block ", "codec ",
                                        "of ", "the ", "archive ", "level ",
                                        "match "};
    uint32_t state = 1;
    int filled = 0;
    while (filled < input_size) {
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % 8];
        for (; *word != 0 && filled < input_size; ++word)
            input[filled++] = (unsigned char)*word;
    }
}

static void check_version(void)
{
    check(strcmp(RAVELIN_VERSION_STRING, EXPECTED_VERSION) == 0,
          "header version == package version");
    check(strcmp(ravelin_version_string(), RAVELIN_VERSION_STRING) == 0,
          "library version == header version");
    check(ravelin_version_number() == RAVELIN_VERSION_NUMBER,
          "library version number == header version number");
}

static void check_level(int32_t level)
{
    const int32_t bound = RAVELIN_COMPRESS_BOUND(input_size);
    int32_t size = ravelin_compress(level, input, input_size, block, bound);
    check(size > 0 && size < input_size, "the input compresses");
    if (size <= 0)
        return;
    check(compress_at_level(level, input, input_size, same_block) == size &&
              memcmp(block, same_block, (size_t)size) == 0,
          "compress_at_level gives the block of ravelin_compress");
    check(ravelin_compress(level, input, input_size, same_block, bound - 1) ==
              RAVELIN_ERROR_OUTPUT_TOO_SMALL,
          "compressing with less room than the bound fails");

    memset(output, 0, sizeof output);
    check(ravelin_decompress(block, size, output, input_size) == input_size &&
              memcmp(output, input, input_size) == 0,
          "the block expands to the input");
    check(ravelin_decompress(block, size, output, input_size - 1) ==
              RAVELIN_ERROR_OUTPUT_TOO_SMALL,
          "expanding into too little room fails as such");
    check(decompress_block(block, (uint32_t)size, output, input_size) ==
              input_size,
          "decompress_block expands the block");
    block[0] = 0x40; /* level marker 3: no such level */
    check(ravelin_decompress(block, size, output, input_size) ==
              RAVELIN_ERROR_CORRUPT_BLOCK,
          "a damaged block fails as such");
}

int main(void)
{
    fill_input();
    check_version();
    for (int32_t level = RAVELIN_MIN_LEVEL; level <= RAVELIN_MAX_LEVEL; ++level)
        check_level(level);
    check(ravelin_compress(RAVELIN_MAX_LEVEL + 1, input, input_size, block,
                           RAVELIN_COMPRESS_BOUND(input_size)) ==
              RAVELIN_ERROR_BAD_LEVEL,
          "an unknown level fails as such");
    check(strcmp(ravelin_status_name(RAVELIN_ERROR_CORRUPT_BLOCK),
                 "RAVELIN_ERROR_CORRUPT_BLOCK") == 0,
          "status names");
    if (failures == 0)
        printf("block consumer: Ravelin %s, both levels round-trip %d bytes\n",
               ravelin_version_string(), input_size);
    return failures == 0 ? 0 : 1;
}
