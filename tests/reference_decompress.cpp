/*
 * Returns 0 for every call, reading no input and leaving output untouched.
 */
#include "tests/reference_codec.h"

int32_t reference_decompress(const uint8_t* input, uint32_t length,
                             uint8_t* output, uint32_t maxout)
{
    (void)input; (void)length; (void)output; (void)maxout;
    return 0;
}
