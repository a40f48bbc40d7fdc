#include "codec.h"

int32_t compress_level1(const void* input, int32_t length, void* output)
{
    (void)input; (void)length; (void)output;
    return 0;
}
