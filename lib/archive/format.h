// The archive format's numbers, in one place, and the margins that follow
// from them and from the block format's (lib/codec/block_format.h). Every
// buffer size that the archive writer and reader use is derived here, with
// a static_assert beside its derivation, so that changing a number fails to
// build where a margin no longer holds.
#ifndef RAVELIN_ARCHIVE_FORMAT_H
#define RAVELIN_ARCHIVE_FORMAT_H

#include "lib/codec/block_format.h"
#include "ravelin/block.h"

#include <cstdint>

namespace ravelin {

// --- The archive -----------------------------------------------------------

// An archive is the 8-byte signature followed by chunks back to back up to
// the end of the file. The signature's bytes live in archive.cpp.
constexpr uint32_t signature_size = 8;

// Every chunk is a 16-byte header (chunk_id 2, chunk_options 2,
// payload_size 4, payload_checksum 4, chunk_extra 4, all little-endian) and
// payload_size bytes of payload.
constexpr uint32_t chunk_header_size = 2 + 2 + 4 + 4 + 4;
static_assert(chunk_header_size == 16, "the header's fields fill 16 bytes");

// A reader compares the first 8 bytes of a would-be header with the
// signature, to find where a joined archive begins, so a header must hold
// at least a whole signature.
static_assert(chunk_header_size >= signature_size,
              "a signature fits where a header should start");

// chunk_id values; every other id is a chunk of no meaning, skipped whole.
constexpr uint32_t chunk_id_file_entry = 1;
constexpr uint32_t chunk_id_data = 17;

// chunk_options of a data chunk: the compression method.
constexpr uint32_t method_stored = 0;
constexpr uint32_t method_compressed = 1;

// The largest block ferrow writes: every data chunk but a file's last holds
// exactly this many bytes, and no data chunk may expand to more.
constexpr uint32_t block_size = 65536;

// Blocks shorter than this are stored as they stand: a compressed block of
// under 32 bytes could save at most a byte or two.
constexpr uint32_t stored_block_limit = 32;

// The file entry payload: file_size (4), reserved (4), name_length (2),
// then file_name with its closing zero byte. Its payload_size must lie
// between 11 (one name byte with its zero) and 65535.
constexpr uint32_t file_entry_fixed_size = 4 + 4 + 2;
constexpr uint32_t file_entry_min_payload = file_entry_fixed_size + 1;
constexpr uint32_t file_entry_max_payload = 65535;
// The longest name a file entry holds, its zero byte not counted.
constexpr uint32_t longest_stored_name =
    file_entry_max_payload - file_entry_min_payload;
static_assert(longest_stored_name == 65524, "65525 name bytes with the zero");
static_assert(longest_stored_name + 1 <= 0xFFFF,
              "name_length, the zero byte included, fits its 16 bits");

// file_size and chunk_extra are 32-bit fields.
constexpr uint64_t largest_file_size = 0xFFFFFFFFu;

// --- The compressed block --------------------------------------------------

// The block grammar's numbers and the room a compressor needs are the
// codec's (lib/codec/block_format.h); here they meet the archive's block
// size.
static_assert(largest_block(block_size) == 67584, "65536 + 2048");
static_assert(compress_room(block_size) == 67585, "one byte of scratch");
static_assert(compress_room(block_size) >= largest_block(block_size),
              "the scratch byte is on top of the block's own bound");
static_assert(compress_room(block_size) == RAVELIN_COMPRESS_BOUND(block_size),
              "the codec's published bound is this room");

// The longest compressed payload that can expand to at most block_size
// bytes. Every token yields at least one byte, and none costs more than two
// bytes a byte it yields: a one-byte literal run is 2 bytes; a literal run
// of n is n + 1; a match of 3 to 8 bytes is 2 bytes (format 1 and near
// format 2) or 4 (far); a long match of 9 + 255 k + r bytes is k + 3 or
// k + 5. So a block that expands to n bytes holds at most 2 n bytes, and a
// longer payload is damaged without a look at its tokens.
constexpr uint32_t largest_valid_payload = 2 * block_size;
static_assert(largest_valid_payload >= largest_block(block_size),
              "every block a compressor writes is read back");

// --- Margins of the archive writer and reader ------------------------------

// The largest chunk the writer produces: a data chunk with the room its
// compressor needs, or a file entry with the longest name.
constexpr uint64_t largest_data_chunk =
    chunk_header_size + compress_room(block_size);
constexpr uint64_t largest_entry_chunk =
    chunk_header_size + file_entry_max_payload;
constexpr uint64_t largest_written_chunk =
    largest_data_chunk > largest_entry_chunk ? largest_data_chunk
                                             : largest_entry_chunk;
static_assert(largest_block(block_size) <= 0x7FFFFFFF,
              "a block's size fits the codec's signed 32-bit result");

// The writer gathers chunks and hands them to the sink once at least this
// many bytes are waiting: the first batch at 64 KiB, so that a sink that
// fails shows it within the block that filled it, every later one at
// 1 MiB, so that a large archive takes a few hundred writes.
constexpr uint32_t first_batch_size = 65536;
constexpr uint32_t write_batch_size = 1u << 20;
static_assert(first_batch_size <= write_batch_size, "the first is smaller");
// Its buffer holds a batch just short of full, the signature, and one more
// chunk of the largest kind.
constexpr uint64_t write_buffer_size =
    write_batch_size - 1 + signature_size + largest_written_chunk;
static_assert(write_buffer_size < 0xFFFFFFFFu, "sizes fit 32 bits");

// The reader takes every payload it has to judge whole: a file entry, a
// stored block or a compressed block, so its payload buffer holds the
// largest of them; a longer payload is damaged and is read through in
// pieces, only for its checksum.
constexpr uint32_t payload_buffer_size = largest_valid_payload;
static_assert(payload_buffer_size >= file_entry_max_payload,
              "a file entry payload fits");
static_assert(payload_buffer_size >= block_size, "a stored block fits");

// The reader's refills from its source.
constexpr uint32_t read_buffer_size = 65536;
static_assert(read_buffer_size >= chunk_header_size,
              "a whole header comes from one refill");

}  // namespace ravelin

#endif  // RAVELIN_ARCHIVE_FORMAT_H
