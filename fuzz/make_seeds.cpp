// Writes the seed corpora of the fuzz targets into the directory given as
// the only argument, one subdirectory per target:
//   decompress_block/  blocks of both levels, each after its 3-byte maxout
//   round_trip/        raw inputs: short, text-like, random, runs, far repeats
//   extract_archive/   archives with every kind of chunk
//   adler32/           piece counts and lengths in front of some data
#include "lib/archive/chunks.h"
#include "lib/codec/codec.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The library's internals that this file uses.
using namespace ravelin;

namespace {

using bytes = std::vector<uint8_t>;

// A xorshift generator: the same n and seed give the same bytes on every run, so the corpora can
// be made again exactly.
bytes random_data(size_t n, uint32_t seed)
{
    bytes data(n);
    // Shifts and xors keep a zero state at zero for good, so the + 1 lets seed 0 start from 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

// Strings words together, picked by random_data's bytes, until n bytes are there; the last word is
// cut where n falls. Each word adds at least one byte, so i stays below n, and with n = 0 the loop
// never reaches the modulo.
bytes text_data(size_t n, uint32_t seed)
{
    static const char* const words[] = {"the ", "block ", "of ", "archive ",
                                        "match ", "literal ", "run ", "\n",
                                        "distance ", "length ", ", "};
    bytes choice = random_data(n, seed);
    bytes data;
    for (size_t i = 0; data.size() < n; ++i)
        for (const char* w = words[choice[i % n] % 11]; *w && data.size() < n; ++w)
            data.push_back(static_cast<uint8_t>(*w));
    return data;
}

// The characters without their terminating zero, so that text("abc") is 3 bytes.
bytes text(const char* chars)
{
    return bytes(chars, chars + std::char_traits<char>::length(chars));
}

// Takes a by value and appends to that copy, so a caller such as far_repeat can use the same
// vector on both sides.
bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same random stretch twice, far enough apart for level-2 far matches.
bytes far_repeat(size_t stretch, size_t gap)
{
    bytes part = random_data(stretch, 7);
    // The copies begin stretch + gap bytes apart: far_repeat(9000, 100) puts them 9100 apart in
    // 18100 bytes.
    return joined(joined(part, bytes(gap, 'x')), part);
}

// Both the block seeds and the round-trip seeds come from this list. The last input is 30000 +
// 64000 = 94000 bytes, which write_block_seeds leaves out and write_round_trip_seeds keeps.
std::vector<bytes> sample_inputs()
{
    return {text("a"),
            text("ab"),
            text("abc"),
            text("abcabcabc"),
            text("abcdefghijklmnopqrstuvwxyz0123456789"),
            bytes(300, 'a'),
            bytes(1000, 0),
            text_data(200, 1),
            text_data(5000, 2),
            random_data(100, 3),
            random_data(3000, 4),
            far_repeat(9000, 100),
            joined(text_data(30000, 5), far_repeat(2000, 60000))};
}

bytes compress(int level, const bytes& input)
{
    // The compressor is given no capacity, so the buffer must hold its largest block, n + n/32 + 1
    // bytes: 1032 for an input of 1000. The resize below then cuts it to the size returned.
    bytes block(input.size() + input.size() / 32 + 1);
    int32_t size = compress_at_level(level, input.data(),
                                     static_cast<int32_t>(input.size()),
                                     block.data());
    block.resize(static_cast<size_t>(size));
    return block;
}

// Replaces a seed of the same name from an earlier run. The directory must exist already; a file
// that cannot be opened ends the program with status 1.
void write_seed(const std::string& dir, const std::string& name,
                const bytes& data)
{
    std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
}

std::string make_dir(const std::string& parent, const std::string& name)
{
    std::string path = parent + "/" + name;
    // The result is not looked at, so a directory left by an earlier run serves again; one that
    // could not be made shows up when write_seed opens its first file there.
    mkdir(path.c_str(), 0755);
    return path;
}

// The inverse of take_block_input's reading, lowest byte first: 10005 (0x2715) becomes 0x15, 0x27,
// 0x00.
bytes maxout_prefix(uint32_t maxout)
{
    return {static_cast<uint8_t>(maxout), static_cast<uint8_t>(maxout >> 8),
            static_cast<uint8_t>(maxout >> 16)};
}

void write_block_seeds(const std::string& dir)
{
    // One counter runs through all three groups below, so that no block overwrites another's file.
    int count = 0;
    for (const bytes& input : sample_inputs()) {
        if (input.size() > 40000)
            continue;  // the decoder's inputs stay small
        // maxout is the input's own size, so the decoded bytes fill the output exactly, with no
        // room to spare.
        for (int level = 1; level <= 2; ++level)
            write_seed(dir, "block-" + std::to_string(count++),
                       joined(maxout_prefix(static_cast<uint32_t>(input.size())),
                              compress(level, input)));
    }
    // Hand-made blocks: long matches of both grammars and a far match.
    const bytes hand_made[] = {
        {0x09, 0x01, 0x00, 0x02, 0x61, 0x62, 0x63, 0x80, 0x02},
        {0x09, 0x01, 0x00, 0x00, 0x61, 0xE0, 0xFF, 0x00},
        {0x2D, 0x01, 0x00, 0x20, 0x61, 0xE0, 0xFF, 0x24, 0x00},
        {0x06, 0x03, 0x00, 0x20, 0x61, 0xE0, 0xFF, 0xFF, 0xFE, 0x00}};
    for (const bytes& block : hand_made)
        write_seed(dir, "block-" + std::to_string(count++), block);
    // One byte, a distance-1 match of 9999 bytes (39 extension bytes of 255
    // and 45), then a far match of 5 bytes reaching back to byte 0.
    bytes far = joined(maxout_prefix(10005), {0x20, 0x61, 0xE0});
    // 39 * 255 + 45 gives 9990 of the 9999 bytes; the other 9 are in the match's own length. The
    // far match then starts at output offset 10000, and its 5 bytes end exactly at maxout, 10005.
    far.insert(far.end(), 39, 0xFF);
    far = joined(far, {45, 0x00, 0x7F, 0xFF, 0x07, 0x10});
    write_seed(dir, "block-" + std::to_string(count++), far);
}

// Raw inputs without a maxout prefix, since the round-trip target compresses all of its data
// itself.
void write_round_trip_seeds(const std::string& dir)
{
    int count = 0;
    for (const bytes& input : sample_inputs())
        write_seed(dir, "input-" + std::to_string(count++), input);
}

// The checksum starts from 1, as Adler-32 does, and covers the payload alone. It is right even for
// the odd chunks of the mixed archive, so those are not turned away as checksum damage.
void append_chunk(bytes& archive, uint32_t chunk_id, uint32_t chunk_options,
                  const bytes& payload, uint32_t chunk_extra)
{
    uint32_t size = static_cast<uint32_t>(payload.size());
    uint8_t header[chunk_header_size];
    encode_chunk_header({chunk_id, chunk_options, size,
                         adler32_accumulate(1, payload.data(),
                                            static_cast<int32_t>(size)),
                         chunk_extra},
                        header);
    archive.insert(archive.end(), header, header + chunk_header_size);
    archive.insert(archive.end(), payload.begin(), payload.end());
}

void append_file_entry(bytes& archive, const std::string& name,
                       uint32_t file_size)
{
    // The fixed fields start as zeros, and bytes 4 to 7 stay so. The name length counts the
    // closing zero: "sample.txt" stores 11.
    bytes payload(file_entry_fixed_size);
    store_le32(payload.data(), file_size);
    store_le16(payload.data() + 8, static_cast<uint32_t>(name.size() + 1));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    append_chunk(archive, chunk_id_file_entry, 0, payload, 0);
}

// The file's blocks as data chunks: stored below 32 bytes, else compressed.
void append_data(bytes& archive, int level, const bytes& data,
                 size_t block_length)
{
    // The last block takes what is left: 1520 bytes cut at 500 give 500, 500, 500 and 20, and that
    // 20 is stored. Empty data gives no chunk at all. block_length must not be 0, or the loop
    // would not advance.
    for (size_t at = 0; at < data.size(); at += block_length) {
        size_t end = at + block_length < data.size() ? at + block_length
                                                     : data.size();
        bytes block(data.begin() + static_cast<long>(at),
                    data.begin() + static_cast<long>(end));
        // The block's length before compression, which a reader needs to know how far a compressed
        // payload must expand.
        uint32_t extra = static_cast<uint32_t>(block.size());
        if (block.size() < 32)
            append_chunk(archive, chunk_id_data, method_stored, block, extra);
        else
            append_chunk(archive, chunk_id_data, method_compressed,
                         compress(level, block), extra);
    }
}

bytes archive_of(const std::string& name, int level, const bytes& data,
                 size_t block_length)
{
    bytes archive(archive_signature, archive_signature + signature_size);
    append_file_entry(archive, name, static_cast<uint32_t>(data.size()));
    append_data(archive, level, data, block_length);
    return archive;
}

void write_archive_seeds(const std::string& dir)
{
    const bytes signature(archive_signature, archive_signature + signature_size);
    const bytes story = text_data(1500, 9);
    // "existing" is the name of the sentinel file in extract_archive_fuzzer's working directory,
    // so that seed tries the refusal to overwrite. "dir/sub\\name" has both kinds of separator,
    // for the reduction to a last component.
    std::vector<bytes> archives = {
        signature,
        archive_of("a", 2, {}, 1),
        archive_of("a", 2, text("abc"), 64),
        archive_of("sample.txt", 1, story, 65536),
        archive_of("sample.txt", 2, story, 65536),
        archive_of("existing", 2, story, 65536),
        archive_of("dir/sub\\name", 2, story, 500),
        archive_of("blocks.bin", 2, joined(story, text("tail of 20 bytes....")),
                   500)};

    // Two files, an unknown chunk kind, data before any entry, method 2 and
    // a file entry too short to count.
    bytes mixed = signature;
    append_chunk(mixed, chunk_id_data, method_stored, text("orphan"), 6);
    append_file_entry(mixed, "first", 40);
    append_data(mixed, 1, text_data(40, 10), 65536);
    // Kind 2 is neither a file entry (1) nor data (17).
    append_chunk(mixed, 2, 0, text("ignored"), 0);
    // Ten bytes are the fixed fields alone, one short of the smallest entry payload, 11.
    append_chunk(mixed, chunk_id_file_entry, 0, bytes(10, 0), 0);
    append_file_entry(mixed, "second", 64);
    // Two blocks of exactly 32 bytes, the shortest that append_data compresses.
    append_data(mixed, 2, text_data(64, 11), 32);
    // By now "second" already has all of its 64 announced bytes.
    append_chunk(mixed, chunk_id_data, 2, text("unknown method"), 14);
    archives.push_back(mixed);

    int count = 0;
    for (const bytes& archive : archives)
        write_seed(dir, "archive-" + std::to_string(count++), archive);
}

// The first byte counts the pieces and two bytes follow for each: none after 0, six after 3, four
// after 2. The 0xFF data makes the checksum's sums grow as fast as they can.
void write_adler32_seeds(const std::string& dir)
{
    write_seed(dir, "pieces-0", joined({0}, text_data(100, 12)));
    write_seed(dir, "pieces-1",
               joined({3, 0x10, 0x00, 0xB0, 0x15, 0x01, 0x00},
                      random_data(12000, 13)));
    write_seed(dir, "pieces-2", joined({2, 0xFF, 0x00, 0x00, 0x00},
                                       bytes(6000, 0xFF)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds corpus-directory\n");
        return 1;
    }
    std::string root = argv[1];
    // mkdir makes one level only, so the root has to come before make_dir's subdirectories, and
    // its own parent must exist.
    mkdir(root.c_str(), 0755);
    write_block_seeds(make_dir(root, "decompress_block"));
    write_round_trip_seeds(make_dir(root, "round_trip"));
    write_archive_seeds(make_dir(root, "extract_archive"));
    write_adler32_seeds(make_dir(root, "adler32"));
    return 0;
}
