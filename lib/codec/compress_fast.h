// The fast levels' compressor, reached through compress_at_level with
// levels -1 to -9 (codec.h).
#ifndef RAVELIN_COMPRESS_FAST_H
#define RAVELIN_COMPRESS_FAST_H

#include <stdint.h>

namespace ravelin {

// Compresses length bytes (0 or more) into a format-2 block, skipping ahead
// where no match turns up, with a first step of `step` positions (1 to 9,
// fast level `step`). Returns the block's size, or 0 for an empty input.
// Output room as for the other levels.
int32_t compress_fast(int32_t step, const void* input, int32_t length,
                      void* output);

}  // namespace ravelin

#endif  // RAVELIN_COMPRESS_FAST_H
