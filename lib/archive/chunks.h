// The archive format inside the library: the signature, the 16-byte chunk
// header and the per-chunk Adler-32 checksum.
//
// An archive is the 8-byte signature followed by chunks back to back up to
// the end of the file. Every chunk is a 16-byte header and payload_size
// bytes of payload. All multi-byte fields are little-endian, whatever the
// host's byte order (load_le16 and the others, lib/common/bits.h).
#ifndef RAVELIN_ARCHIVE_CHUNKS_H
#define RAVELIN_ARCHIVE_CHUNKS_H

#include <cstdint>
#include <cstdio>

#include "lib/archive/format.h"
#include "lib/common/bits.h"

namespace ravelin {

extern const uint8_t archive_signature[signature_size];

struct chunk_header {
    uint32_t chunk_id;          // 16 bits in the archive
    uint32_t chunk_options;     // 16 bits in the archive
    uint32_t payload_size;
    uint32_t payload_checksum;  // Adler-32 of the payload, started from 1
    uint32_t chunk_extra;       // a data chunk's uncompressed size
};

// Encodes a header (of chunk_id and chunk_options the low 16 bits).
void encode_chunk_header(const chunk_header& header,
                         uint8_t out[chunk_header_size]);
chunk_header decode_chunk_header(const uint8_t in[chunk_header_size]);

// Continues an Adler-32 checksum over length bytes; a length of 0 or less
// returns the checksum unchanged. Start from 1 for a fresh checksum.
uint32_t adler32_accumulate(uint32_t checksum, const void* data,
                            int32_t length);

}  // namespace ravelin

#endif  // RAVELIN_ARCHIVE_CHUNKS_H
