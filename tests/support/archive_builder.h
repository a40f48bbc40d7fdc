// Builders of archive bytes for tests: signature, chunks and whole archives
// assembled in memory over archive/.
#ifndef RAVELIN_ARCHIVE_BUILDER_H
#define RAVELIN_ARCHIVE_BUILDER_H

#include "tests/support/test_support.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Adler-32 of a whole payload, started from 1.
uint32_t payload_checksum_of(const bytes& payload);

// The 8 signature bytes.
bytes signature_bytes();

// A 16-byte chunk header alone, with any payload_size.
bytes header_bytes(uint32_t chunk_id, uint32_t chunk_options,
                   uint32_t payload_size, uint32_t payload_checksum,
                   uint32_t chunk_extra);

// A header and its payload exactly as given, checksum included.
bytes raw_chunk(uint32_t chunk_id, uint32_t chunk_options,
                const bytes& payload, uint32_t payload_checksum,
                uint32_t chunk_extra);

// A chunk whose payload_checksum is that of its payload.
bytes checked_chunk(uint32_t chunk_id, uint32_t chunk_options,
                    const bytes& payload, uint32_t chunk_extra);

// The file entry payload: file_size, four reserved zero bytes, name_length
// and the name's bytes with a closing zero. name_length is the name's
// length plus one unless given.
bytes file_entry_payload(uint32_t file_size, const std::string& name);
bytes file_entry_payload(uint32_t file_size, const std::string& name,
                         uint32_t name_length);

// A file entry chunk with the right checksum.
bytes file_entry_chunk(uint32_t file_size, const std::string& name);

// Data chunks with the right checksum: a stored block (chunk_extra is its
// length), or a compressed block with the given chunk_extra.
bytes stored_chunk(const bytes& block);
bytes compressed_chunk(const bytes& block, uint32_t chunk_extra);

// A stored chunk of the bytes of text.
bytes stored_text_chunk(const std::string& text);

// A chunk whose payload had the byte at offset changed after its checksum
// was taken.
bytes tampered_chunk(uint32_t chunk_id, uint32_t chunk_options,
                     const bytes& payload, uint32_t chunk_extra,
                     size_t offset);

// An archive of data under name as another writer may cut it: one data
// chunk for each of the block sizes in turn (they sum to data's size),
// compressed at level 2 from 32 bytes on, else stored.
bytes archive_in_blocks(const std::string& name, const bytes& data,
                        const std::vector<uint32_t>& blocks);

// Pieces joined in order.
bytes joined(std::initializer_list<bytes> pieces);

// The signature followed by the chunks.
bytes archive_of(std::initializer_list<bytes> chunks);

// A copy with the byte at offset changed (its bits inverted).
bytes with_flipped_byte(const bytes& data, size_t offset);

#endif  // RAVELIN_ARCHIVE_BUILDER_H
