// The block API with capacities and status codes, over the compressors and
// the decoder: it checks what they trust the caller with, and tells apart
// the failures that decompress_block reports alike as 0.
#include "lib/codec/block_format.h"
#include "lib/codec/codec.h"
#include "lib/codec/strong_levels.h"

#include <stddef.h>
#include <stdlib.h>

using namespace ravelin::strong_levels;

// A level and, for levels 3 to 9, the area they search in (block.h).
struct ravelin_compressor {
    int32_t level;
    strong_arena* arena;
};

namespace {

// A length or capacity below 0, or a null buffer that is meant to hold
// bytes. A null buffer with nothing in it is allowed: an empty input has an
// empty block, and a call with no room reads or writes nothing.
bool bad_buffers(const void* input, int32_t length, const void* output,
                 int32_t capacity)
{
    return length < 0 || capacity < 0 || (input == nullptr && length > 0) ||
           (output == nullptr && capacity > 0);
}

// Walks the tokens of a block as decompress_block reads them, but with no
// limit on the output: true when every token lies inside the block and no
// match reaches back before output byte 0. decompress_block rejects a block
// for exactly these faults and for running past its output's room, so a
// block it rejected that passes this walk only lacked room. The count of
// output bytes is 64 bits wide: a format-2 length extension adds up to 255
// bytes for each of up to 2^31 block bytes.
bool is_well_formed(const uint8_t* in, uint32_t length)
{
    const uint32_t format_bits = in[0] >> ravelin::format_shift;  // format - 1
    if (format_bits > 1)
        return false;
    const bool format2 = format_bits == 1;  // far escape, long extensions
    uint64_t produced = 0;
    uint32_t p = 1;
    uint32_t control = in[0] & ravelin::low_bits_mask;  // a literal run first
    for (;;) {
        const uint32_t code = control >> ravelin::length_code_shift;
        const uint32_t low = control & ravelin::low_bits_mask;
        if (code == 0) {
            if (low + 1 > length - p)
                return false;
            p += low + 1;
            produced += low + 1;
        } else {
            uint64_t match_length = code + ravelin::match_length_bias;
            if (code == ravelin::long_match_code) {
                uint32_t extension;
                do {
                    if (p == length)
                        return false;
                    extension = in[p++];
                    match_length += extension;
                } while (format2 && extension == ravelin::extension_continues);
            }
            if (p == length)
                return false;
            const uint32_t distance_byte = in[p++];
            uint32_t distance = low * 256 + distance_byte + 1;
            if (format2 && low == ravelin::far_escape_low &&
                distance_byte == ravelin::far_escape_byte) {
                if (length - p < 2)
                    return false;
                distance = ravelin::far_distance_base +
                           (uint32_t(in[p]) << 8 | in[p + 1]);
                p += 2;
            }
            if (distance > produced)
                return false;
            produced += match_length;
        }
        if (p == length)
            return true;
        control = in[p++];
    }
}

// What a compression with capacity and status returns before it
// compresses: a negative status, 0 for an empty input, or 1 when the call
// goes on to compress.
int32_t screen_compress(int32_t level, const void* input, int32_t length,
                        const void* output, int32_t capacity)
{
    if (bad_buffers(input, length, output, capacity))
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (!is_compression_level(level))
        return RAVELIN_ERROR_BAD_LEVEL;
    if (length > RAVELIN_MAX_INPUT_SIZE)
        return RAVELIN_ERROR_INPUT_TOO_LARGE;
    if (length == 0)
        return 0;
    if (capacity < RAVELIN_COMPRESS_BOUND(length))
        return RAVELIN_ERROR_OUTPUT_TOO_SMALL;
    return 1;
}

}  // namespace

int32_t ravelin_compress_bound(int32_t length)
{
    return RAVELIN_COMPRESS_BOUND(length);
}

int32_t ravelin_compress(int32_t level, const void* input, int32_t length,
                         void* output, int32_t capacity)
{
    const int32_t screened =
        screen_compress(level, input, length, output, capacity);
    if (screened <= 0)
        return screened;
    // An area of the call's own: the library keeps none between calls.
    strong_arena* const arena = needs_arena(level) && length > 3
                                    ? allocate_arena()
                                    : nullptr;
    const int32_t size = compress_in_arena(level, arena, input, length, output);
    release_arena(arena);
    return size;
}

ravelin_status ravelin_compressor_create(int32_t level,
                                         ravelin_compressor** compressor)
{
    if (compressor == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    *compressor = nullptr;
    if (!is_compression_level(level))
        return RAVELIN_ERROR_BAD_LEVEL;
    // calloc, as every object of the library: no C++ run-time is needed.
    ravelin_compressor* made = static_cast<ravelin_compressor*>(
        calloc(1, sizeof(ravelin_compressor)));
    if (made == nullptr)
        return RAVELIN_ERROR_OUT_OF_MEMORY;
    const ravelin_status status = ravelin_compressor_reset(made, level);
    if (status != RAVELIN_OK) {
        free(made);
        return status;
    }
    *compressor = made;
    return RAVELIN_OK;
}

ravelin_status ravelin_compressor_reset(ravelin_compressor* compressor,
                                        int32_t level)
{
    if (compressor == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (!is_compression_level(level))
        return RAVELIN_ERROR_BAD_LEVEL;
    if (needs_arena(level) && compressor->arena == nullptr) {
        compressor->arena = allocate_arena();
        if (compressor->arena == nullptr)
            return RAVELIN_ERROR_OUT_OF_MEMORY;
    }
    compressor->level = level;
    return RAVELIN_OK;
}

int32_t ravelin_compressor_compress(ravelin_compressor* compressor,
                                    const void* input, int32_t length,
                                    void* output, int32_t capacity)
{
    if (compressor == nullptr)
        return RAVELIN_ERROR_BAD_ARGUMENT;
    const int32_t level = compressor->level;
    const int32_t screened =
        screen_compress(level, input, length, output, capacity);
    if (screened <= 0)
        return screened;
    return compress_in_arena(level, compressor->arena, input, length, output);
}

void ravelin_compressor_free(ravelin_compressor* compressor)
{
    if (compressor == nullptr)
        return;
    release_arena(compressor->arena);
    free(compressor);
}

int32_t ravelin_decompress(const void* input, int32_t length, void* output,
                           int32_t capacity)
{
    if (bad_buffers(input, length, output, capacity))
        return RAVELIN_ERROR_BAD_ARGUMENT;
    if (length == 0)
        return 0;
    // Every valid block yields at least one byte, so no room at all needs
    // only the walk (and output, perhaps null, is never touched).
    if (capacity > 0) {
        const int32_t produced = decompress_block(
            input, uint32_t(length), output, uint32_t(capacity));
        if (produced > 0)
            return produced;
    }
    return is_well_formed(static_cast<const uint8_t*>(input), uint32_t(length))
               ? RAVELIN_ERROR_OUTPUT_TOO_SMALL
               : RAVELIN_ERROR_CORRUPT_BLOCK;
}
