/*
 * Assembles archive bytes in memory, layer by layer: a header, a chunk, then a whole archive.
 * Every complete chunk passes through raw_chunk, which writes what it is given without comparing
 * checksum and payload. checked_chunk computes the checksum first, and the file entry, stored and
 * compressed builders go through it; tampered_chunk goes straight to raw_chunk so that checksum
 * and payload disagree. archive_of puts the signature in front, while joined adds nothing between
 * its pieces. No state is shared, and each call returns a buffer of its own.
 */
#include "tests/support/archive_builder.h"

#include "lib/archive/chunks.h"
#include "ravelin/block.h"

#include <algorithm>

// The library's internals that this file uses.
using namespace ravelin;

uint32_t payload_checksum_of(const bytes& payload)
{
    return adler32_accumulate(1, payload.data(),
                              static_cast<int32_t>(payload.size()));
}

bytes signature_bytes()
{
    return bytes(archive_signature, archive_signature + signature_size);
}

bytes header_bytes(uint32_t chunk_id, uint32_t chunk_options,
                   uint32_t payload_size, uint32_t payload_checksum,
                   uint32_t chunk_extra)
{
    chunk_header header = {chunk_id, chunk_options, payload_size,
                           payload_checksum, chunk_extra};
    bytes chunk(chunk_header_size);
    encode_chunk_header(header, chunk.data());
    return chunk;
}

bytes raw_chunk(uint32_t chunk_id, uint32_t chunk_options,
                const bytes& payload, uint32_t payload_checksum,
                uint32_t chunk_extra)
{
    // payload_size always follows the payload's real length; a header that claims another size has
    // to come from header_bytes.
    bytes chunk = header_bytes(chunk_id, chunk_options,
                               static_cast<uint32_t>(payload.size()),
                               payload_checksum, chunk_extra);
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    return chunk;
}

bytes checked_chunk(uint32_t chunk_id, uint32_t chunk_options,
                    const bytes& payload, uint32_t chunk_extra)
{
    return raw_chunk(chunk_id, chunk_options, payload,
                     payload_checksum_of(payload), chunk_extra);
}

bytes file_entry_payload(uint32_t file_size, const std::string& name,
                         uint32_t name_length)
{
    // The fields, the name and its zero byte, in a buffer of their size.
    bytes payload(file_entry_fixed_size + name.size() + 1, 0);
    // Bytes 4 to 7 keep the zeros the buffer was filled with. name_length is written as given,
    // need not match the name, and keeps only its low 16 bits: 65537 is stored as 1.
    store_le32(payload.data(), file_size);
    store_le16(payload.data() + 8, static_cast<uint16_t>(name_length));
    std::copy(name.begin(), name.end(), payload.begin() + file_entry_fixed_size);
    return payload;
}

bytes file_entry_payload(uint32_t file_size, const std::string& name)
{
    return file_entry_payload(file_size, name,
                              static_cast<uint32_t>(name.size() + 1));
}

bytes file_entry_chunk(uint32_t file_size, const std::string& name)
{
    return checked_chunk(chunk_id_file_entry, 0,
                         file_entry_payload(file_size, name), 0);
}

bytes stored_chunk(const bytes& block)
{
    return checked_chunk(chunk_id_data, method_stored, block,
                         static_cast<uint32_t>(block.size()));
}

bytes compressed_chunk(const bytes& block, uint32_t chunk_extra)
{
    return checked_chunk(chunk_id_data, method_compressed, block, chunk_extra);
}

bytes stored_text_chunk(const std::string& text)
{
    return stored_chunk(bytes(text.begin(), text.end()));
}

bytes tampered_chunk(uint32_t chunk_id, uint32_t chunk_options,
                     const bytes& payload, uint32_t chunk_extra,
                     size_t offset)
{
    return raw_chunk(chunk_id, chunk_options,
                     with_flipped_byte(payload, offset),
                     payload_checksum_of(payload), chunk_extra);
}

bytes archive_in_blocks(const std::string& name, const bytes& data,
                        const std::vector<uint32_t>& blocks)
{
    bytes archive = archive_of(
        {file_entry_chunk(static_cast<uint32_t>(data.size()), name)});
    size_t at = 0;
    for (uint32_t size : blocks) {
        bytes block(data.begin() + static_cast<long>(at),
                    data.begin() + static_cast<long>(at + size));
        at += size;
        bytes chunk = stored_chunk(block);
        if (size >= 32) {
            bytes packed(static_cast<size_t>(RAVELIN_COMPRESS_BOUND(size)));
            int32_t n = ravelin_compress(2, block.data(), int32_t(size),
                                         packed.data(),
                                         int32_t(packed.size()));
            // The buffer was sized by the bound; without this cut to n its unused tail would go
            // into the payload and the checksum.
            packed.resize(static_cast<size_t>(n));
            // A compressed payload no longer shows the block's length, so chunk_extra carries it:
            // blocks of 40 and 10 give a compressed chunk with 40 there and a stored chunk with
            // 10.
            chunk = compressed_chunk(packed, size);
        }
        archive.insert(archive.end(), chunk.begin(), chunk.end());
    }
    return archive;
}

bytes joined(std::initializer_list<bytes> pieces)
{
    bytes all;
    for (const bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

bytes archive_of(std::initializer_list<bytes> chunks)
{
    bytes archive = signature_bytes();
    for (const bytes& chunk : chunks)
        archive.insert(archive.end(), chunk.begin(), chunk.end());
    return archive;
}

bytes with_flipped_byte(const bytes& data, size_t offset)
{
    bytes copy = data;
    // at throws std::out_of_range for an offset past the end, and XOR with 0xFF changes any value:
    // 0x0F becomes 0xF0.
    copy.at(offset) ^= 0xFF;
    return copy;
}
