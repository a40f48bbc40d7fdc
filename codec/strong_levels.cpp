// The stronger levels' table and their working storage.
#include "codec/strong_levels.h"

namespace strong_levels {

strong_arena& thread_arena()
{
    static thread_local strong_arena arena;
    return arena;
}

}  // namespace strong_levels

namespace {

using strong_levels::lazy_params;
using strong_levels::optimal_params;

// Search effort per level: chain or tree positions looked at, and the
// length that ends a search.
const lazy_params lazy_levels[] = {
    {8, 32, 1, 8},   // level 3
    {32, 64, 2, 8},  // level 4
};

const optimal_params optimal_levels[] = {
    {4, 32, 32, false, false},     // level 5
    {8, 64, 64, false, false},     // level 6
    {16, 128, 128, false, false},  // level 7
    {32, 256, 256, false, false},  // level 8
    {64, 512, 512, false, false},  // level 9
};

}  // namespace

int32_t compress_strong(int32_t level, const void* input, int32_t length,
                        void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_common::compress_short(in, length, out);
    const uint32_t n = uint32_t(length);
    if (level <= 4)
        return strong_levels::compress_lazy(in, n, out, lazy_levels[level - 3]);
    return strong_levels::compress_optimal(in, n, out,
                                           optimal_levels[level - 5]);
}
