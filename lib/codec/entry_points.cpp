#include "codec.h"
#include "lib/codec/compress_fast.h"
#include "lib/codec/strong_levels.h"

using ravelin::compress_fast;
using namespace ravelin::strong_levels;

int32_t compress_at_level(int32_t level, const void* input, int32_t length,
                          void* output)
{
    if (level == 1)
        return compress_level1(input, length, output);
    if (level == 2)
        return compress_level2(input, length, output);
    if (is_fast_level(level))
        return compress_fast(-level, input, length, output);
    if (level >= 3 && level <= 9)
        return compress_strong_in_thread_arena(level, input, length, output);
    return 0;
}

int32_t compress_auto(const void* input, int32_t length, void* output)
{
    if (length <= 65535)
        return compress_level1(input, length, output);
    return compress_level2(input, length, output);
}

// The compressors keep one hash table of their own per block: side by side
// they would share the first-level cache and lose more than they gain, so
// the blocks go one after another, the stronger levels' in one area of the
// call's own.
void ravelin_compress_blocks(int32_t level, size_t count,
                             const void* const* inputs, const int32_t* lengths,
                             void* const* outputs, int32_t* results)
{
    strong_arena* const arena =
        needs_arena(level) && count > 0 ? allocate_arena() : nullptr;
    for (size_t i = 0; i < count; ++i)
        results[i] = compress_in_arena(level, arena, inputs[i], lengths[i],
                                       outputs[i]);
    release_arena(arena);
}
