/*
 * Converts chunk headers between struct and stored bytes, field by field at fixed offsets, and
 * computes an upper size for an archive of one file.
 */
#include "lib/archive/chunks.h"

#include "ravelin/archive.h"

#include <cstring>

static_assert(ravelin::chunk_header_size == RAVELIN_CHUNK_HEADER_SIZE &&
                  ravelin::signature_size == RAVELIN_SIGNATURE_SIZE &&
                  ravelin::block_size == RAVELIN_BLOCK_SIZE &&
                  ravelin::longest_stored_name == RAVELIN_LONGEST_STORED_NAME,
              "the published numbers are the format's own");

namespace ravelin {

const uint8_t archive_signature[signature_size] = {0x89, 0x46, 0x52, 0x57,
                                                   0x0D, 0x0A, 0x1A, 0x0A};

void encode_chunk_header(const chunk_header& header,
                         uint8_t out[chunk_header_size])
{
    // The masks drop the high bits of the two 16-bit fields: a chunk_id of 0x12345 is stored as
    // 0x2345.
    store_le16(out + 0, header.chunk_id & 0xFFFF);
    store_le16(out + 2, header.chunk_options & 0xFFFF);
    store_le32(out + 4, header.payload_size);
    store_le32(out + 8, header.payload_checksum);
    store_le32(out + 12, header.chunk_extra);
}

chunk_header decode_chunk_header(const uint8_t in[chunk_header_size])
{
    // Nothing is checked here: any 16 bytes decode to some header, so judging the values is left
    // to the caller.
    chunk_header header;
    header.chunk_id = load_le16(in + 0);
    header.chunk_options = load_le16(in + 2);
    header.payload_size = load_le32(in + 4);
    header.payload_checksum = load_le32(in + 8);
    header.chunk_extra = load_le32(in + 12);
    return header;
}

}  // namespace ravelin

uint64_t ravelin_archive_bound(uint64_t file_size)
{
    using namespace ravelin;
    // Rounds up, so a partial last block counts whole: block_size + 1 bytes make 2 blocks, 0 bytes
    // make none.
    uint64_t blocks = (file_size + block_size - 1) / block_size;
    return signature_size + largest_entry_chunk +
           blocks * (chunk_header_size + largest_block(block_size));
}
