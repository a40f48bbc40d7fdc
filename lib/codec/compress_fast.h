// The fast level's compressor, reached through compress_at_level with
// level_fast (codec.h).
#ifndef RAVELIN_COMPRESS_FAST_H
#define RAVELIN_COMPRESS_FAST_H

#include <stdint.h>

namespace ravelin {

// Compresses length bytes (0 or more) into a level-1 block, skipping ahead
// where no match turns up. Returns the block's size, or 0 for an empty
// input. Output room as for the other levels.
int32_t compress_fast(const void* input, int32_t length, void* output);

}  // namespace ravelin

#endif  // RAVELIN_COMPRESS_FAST_H
