#include "codec.h"

int32_t decompress_block(const void* input, uint32_t length, void* output,
                         uint32_t maxout)
{
    (void)input; (void)length; (void)output; (void)maxout;
    return 0;
}
