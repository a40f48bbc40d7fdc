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

// Level 3 matches lazily; levels 4 to 9 parse optimally, over chains with
// positions inside matches left unsearched up to level 7 and over the tree
// from level 8. Level 6 is the counterpart of LZ4's high-compression
// level 9: smaller blocks, no slower, on text and markup.
const lazy_params level3 = {8, 24, 1, 3};

const optimal_params optimal_levels[] = {
    {4, 24, true, true},      // level 4
    {6, 32, true, true},      // level 5
    {8, 40, true, true},      // level 6
    {32, 128, true, true},    // level 7
    {16, 128, false, false},  // level 8
    {64, 512, false, false},  // level 9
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
    if (level == 3)
        return strong_levels::compress_lazy(in, n, out, level3);
    return strong_levels::compress_optimal(in, n, out,
                                           optimal_levels[level - 4]);
}
