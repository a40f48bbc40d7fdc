// The block decoder one byte at a time, every test in the order the format
// gives them. A match token whose own bytes run past the block is rejected.
#include "tests/support/reference_codec.h"

namespace {

// Cursor over the compressed block. next() does no bounds check, so a caller must first see
// has_byte() true or compare its count with the bytes left.
struct reader {
    const uint8_t* input;
    uint32_t length;
    uint32_t position;

    bool has_byte() const { return position < length; }
    uint8_t next() { return input[position++]; }
};

}  // namespace

int32_t reference_decompress(const uint8_t* input, uint32_t length,
                             uint8_t* output, uint32_t maxout)
{
    if (length == 0)
        return 0;
    const uint32_t level = (input[0] >> 5) + 1u;
    if (level != 1 && level != 2)
        return 0;
    reader in{input, length, 1};
    uint32_t produced = 0;
    // The top three bits held the level, so the first control is below 32 and always starts a
    // literal run.
    uint32_t control = input[0] & 0x1Fu;
    for (;;) {
        if (control < 32) {
            const uint32_t n = control + 1;
            // produced never exceeds maxout, so the subtraction cannot wrap, whereas produced + n
            // could.
            if (n > maxout - produced)
                return 0;
            if (n > length - in.position)
                return 0;
            for (uint32_t k = 0; k < n; ++k)
                output[produced++] = in.next();
        } else {
            const uint32_t code = control >> 5;
            const uint32_t high = control & 0x1Fu;
            uint64_t match_length = code + 2;  // 64 bits: no overflow
            // Codes 1 to 6 mean lengths 3 to 8. Code 7 starts at 9 and adds one byte at level 1;
            // at level 2 it goes on after each 255, so 255, 10 gives 9 + 265 = 274.
            if (code == 7) {
                uint32_t e = 0;
                do {
                    if (!in.has_byte())
                        return 0;
                    e = in.next();
                    match_length += e;
                } while (level == 2 && e == 255);
            }
            if (!in.has_byte())
                return 0;
            const uint32_t b = in.next();
            uint32_t distance = high * 256 + b + 1;
            // At level 1 the same bits are simply distance 31 * 256 + 255 + 1 = 8192; at level 2
            // they announce two more bytes, high one first.
            if (level == 2 && high == 31 && b == 255) {
                if (!in.has_byte())
                    return 0;
                const uint32_t f_high = in.next();
                if (!in.has_byte())
                    return 0;
                const uint32_t f_low = in.next();
                distance = 8192 + (f_high << 8 | f_low);
            }
            if (match_length > maxout - produced)
                return 0;
            if (distance > produced)
                return 0;
            // Source and target may overlap: distance 1 repeats the last byte, so the copy must go
            // forward byte by byte.
            for (uint64_t k = 0; k < match_length; ++k) {
                output[produced] = output[produced - distance];
                ++produced;
            }
        }
        if (!in.has_byte())
            return int32_t(produced);
        control = in.next();
    }
}
