/*
 * Picks one compressor, by requested level or by length alone, and passes on its result.
 */
#include "codec.h"
#include "codec/strong_levels.h"

int32_t compress_at_level(int32_t level, const void* input, int32_t length,
                          void* output)
{
    if (level == 1)
        return compress_level1(input, length, output);
    if (level == 2)
        return compress_level2(input, length, output);
    // The upper bound keeps compress_strong's table index, level - 4, at most 5.
    if (level >= 3 && level <= 9)
        return compress_strong(level, input, length, output);
    return 0;
}

int32_t compress_auto(const void* input, int32_t length, void* output)
{
    // Length 65536 is the first to get level 2's farther matches.
    if (length <= 65535)
        return compress_level1(input, length, output);
    return compress_level2(input, length, output);
}
