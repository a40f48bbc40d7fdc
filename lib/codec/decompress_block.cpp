// The block decoder, one block at a time: the zone's loop wherever a token
// leaves both buffers the room of a 32-byte move, the careful code near
// their ends (decode_common.h).
#include "lib/codec/decode_common.h"

using namespace ravelin::decode_common;

int32_t decompress_block(const void* input, uint32_t length, void* output,
                         uint32_t maxout)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    // The count comes back as an int32_t: a block that would expand past
    // its largest value is refused as one that runs past its room is, so
    // no result is ever negative.
    if (maxout > largest_decoded_block)
        maxout = largest_decoded_block;
    size_t ip = 0;
    size_t produced = 0;
    const int level = decode_first_run(in, length, out, maxout, ip, produced);
    if (level == 1)
        return decode_tokens<1>(in, ip, length, out, produced, maxout);
    if (level == 2)
        return decode_tokens<2>(in, ip, length, out, produced, maxout);
    return 0;
}
