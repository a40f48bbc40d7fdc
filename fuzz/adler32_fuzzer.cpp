// adler32_accumulate over any split of the data equals one pass, and one
// pass equals the byte-at-a-time definition. Byte 0 gives the number of
// pieces (0 to 15), the next two bytes per piece its length, and the rest is
// the data; whatever the pieces leave over is one last piece.
#include "lib/archive/chunks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

constexpr uint32_t adler_modulus = 65521;
constexpr size_t max_pieces = 16;

uint32_t adler32_by_definition(const uint8_t* data, size_t size)
{
    uint32_t s1 = 1;
    uint32_t s2 = 0;
    for (size_t i = 0; i < size; ++i) {
        s1 = (s1 + data[i]) % adler_modulus;
        s2 = (s2 + s1) % adler_modulus;
    }
    return s2 << 16 | s1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t pieces = data[0] % max_pieces;
    size_t header = 1 + 2 * pieces;
    if (size < header)
        return 0;
    size_t length = size - header;
    uint8_t* bytes = new uint8_t[length];
    std::memcpy(bytes, data + header, length);

    uint32_t whole = adler32_accumulate(1, bytes, static_cast<int32_t>(length));
    if (whole != adler32_by_definition(bytes, length))
        std::abort();

    uint32_t split = 1;
    size_t done = 0;
    for (size_t i = 0; i < pieces; ++i) {
        size_t piece = data[1 + 2 * i] | data[2 + 2 * i] << 8;
        if (piece > length - done)
            piece = length - done;
        split = adler32_accumulate(split, bytes + done,
                                   static_cast<int32_t>(piece));
        done += piece;
    }
    split = adler32_accumulate(split, bytes + done,
                               static_cast<int32_t>(length - done));
    if (split != whole)
        std::abort();

    delete[] bytes;
    return 0;
}
