// Arbitrary bytes as a compressed block (layout in block_input.h): the
// result is 0 or at most maxout, nothing is read or written outside the
// buffers, and a block with an unknown level marker leaves the output as it
// was.
#include "lib/codec/codec.h"
#include "fuzz/block_input.h"

#include <cstdlib>

namespace {

constexpr uint8_t untouched = 0xA5;

// One memcmp rather than a loop, which the coverage instrumentation would
// slow down byte by byte.
bool untouched_output(const uint8_t* output, uint32_t maxout)
{
    return maxout == 0 ||
           (output[0] == untouched &&
            std::memcmp(output, output + 1, maxout - 1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    block_input in;
    if (!take_block_input(data, size, &in))
        return 0;
    uint8_t* output = exact_output(0, in.maxout, untouched);

    int32_t result = decompress_block(in.block, in.length, output, in.maxout);
    if (result < 0 || static_cast<uint32_t>(result) > in.maxout)
        std::abort();
    if (in.length > 0 && in.block[0] >= 0x40 &&
        (result != 0 || !untouched_output(output, in.maxout)))
        std::abort();

    delete[] in.block;
    return 0;
}
