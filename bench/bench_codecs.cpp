/*
 * Builds the tables of compressors and checksums that a benchmark calls through plain function
 * pointers. Small wrappers bend each library to one shape (input, length, output, room, size
 * returned), and the LZ4, Snappy, LZO and zstd wrappers turn a library's error into 0. HAVE_
 * macros decide at build time which peers are compiled in, and missing_peer_notes reports the
 * rest. start_bench_codecs must succeed before rows are run, because the zstd and LZ4 HC wrappers
 * use state it creates; stop_bench_codecs releases that state. This shared state, with LZO's work
 * area, means rows must not run on several threads at once.
 */
#include "bench/bench_codecs.h"

#include "lib/archive/chunks.h"
#include "lib/codec/codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(HAVE_LZ4)
#include <lz4.h>
#include <lz4hc.h>
#endif
#if defined(HAVE_SNAPPY)
#include <snappy-c.h>
#include <snappy-stubs-public.h>
#endif
#if defined(HAVE_LZO)
#include <lzo1x.h>
#endif
#if defined(HAVE_ZSTD)
#include <zstd.h>
#endif
#if defined(HAVE_ZLIB)
#include <zlib.h>
#endif

// The library's internals that this file uses.
using namespace ravelin;

namespace {

// Serves as both compress and decompress of the memcpy row, since the stored form is the input
// itself. Too little room gives 0, as a failure does in the peers' wrappers.
size_t copy_bytes(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    if (n > room)
        return 0;
    memcpy(out, in, n);
    return n;
}

// The bound for copy_bytes, whose output is never larger than its input.
size_t same_size(size_t n) { return n; }

// The codec needs n + n/32 + 1 bytes of room; it takes no capacity.
size_t ravelin_bound(size_t n) { return n + n / 32 + 1; }

// The last parameter is unnamed because compress_level1 is not told the capacity. The caller must
// therefore supply ravelin_bound(n) bytes: for n = 65536 that is 65536 + 2048 + 1 = 67585. n must
// also fit an int32_t.
size_t ravelin_compress1(const uint8_t* in, size_t n, uint8_t* out, size_t)
{
    return static_cast<size_t>(
        compress_level1(in, static_cast<int32_t>(n), out));
}

size_t ravelin_compress2(const uint8_t* in, size_t n, uint8_t* out, size_t)
{
    return static_cast<size_t>(
        compress_level2(in, static_cast<int32_t>(n), out));
}

size_t ravelin_compress_fast(const uint8_t* in, size_t n, uint8_t* out,
                             size_t)
{
    // The level is a constant here because block_call has no parameter to carry one.
    return static_cast<size_t>(
        compress_at_level(RAVELIN_LEVEL_FAST, in, static_cast<int32_t>(n), out));
}

// The multi-block compressor at each level.
template <int32_t level>
void ravelin_compress_all(size_t count, const void* const* inputs,
                          const int32_t* lengths, void* const* outputs,
                          int32_t* results)
{
    // The level comes from the template argument, so each level has its own function address to
    // store in a row's compress_all.
    ravelin_compress_blocks(level, count, inputs, lengths, outputs, results);
}

size_t ravelin_decompress(const uint8_t* in, size_t n, uint8_t* out,
                          size_t room)
{
    // room goes in as the expanded size, the same argument for which the archive reader passes a
    // chunk's chunk_extra.
    return static_cast<size_t>(decompress_block(
        in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(room)));
}

uint32_t ravelin_adler32(const uint8_t* in, size_t n)
{
    // 1 is the starting value of Adler-32. zlib_adler32 starts from it too, so both functions
    // compute the same checksum over the same bytes.
    return adler32_accumulate(1, in, static_cast<int32_t>(n));
}

#if defined(HAVE_LZ4)
size_t lz4_bound(size_t n)
{
    // LZ4 counts in int, so n must fit one here and in the wrappers below.
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
}

size_t lz4_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                    reinterpret_cast<char*>(out),
                                    static_cast<int>(n),
                                    static_cast<int>(room));
    // LZ4 reports output that does not fit as 0.
    return size > 0 ? static_cast<size_t>(size) : 0;
}

// LZ4's acceleration: the lz4 program's --fast=N.
template <int acceleration>
size_t lz4_compress_fast(const uint8_t* in, size_t n, uint8_t* out,
                         size_t room)
{
    // The template argument is the positive acceleration, while the row that uses it carries the
    // negative level: level -8 goes with lz4_compress_fast<8>.
    int size = LZ4_compress_fast(reinterpret_cast<const char*>(in),
                                 reinterpret_cast<char*>(out),
                                 static_cast<int>(n), static_cast<int>(room),
                                 acceleration);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

size_t lz4_decompress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    int size = LZ4_decompress_safe(reinterpret_cast<const char*>(in),
                                   reinterpret_cast<char*>(out),
                                   static_cast<int>(n),
                                   static_cast<int>(room));
    // LZ4_decompress_safe answers malformed input with a negative number. Casting that straight to
    // size_t would make it look like a huge size, hence the test first.
    return size > 0 ? static_cast<size_t>(size) : 0;
}
#endif

#if defined(HAVE_SNAPPY)
size_t snappy_bound(size_t n) { return snappy_max_compressed_length(n); }

size_t snappy_pack(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // Snappy uses this variable both ways: it holds the capacity on entry and the compressed
    // length on return.
    size_t size = room;
    if (snappy_compress(reinterpret_cast<const char*>(in), n,
                        reinterpret_cast<char*>(out), &size) != SNAPPY_OK)
        return 0;
    return size;
}

size_t snappy_unpack(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // Also in and out: the room offered, then the expanded length.
    size_t size = room;
    if (snappy_uncompress(reinterpret_cast<const char*>(in), n,
                          reinterpret_cast<char*>(out), &size) != SNAPPY_OK)
        return 0;
    return size;
}
#endif

#if defined(HAVE_LZO)
// LZO1X-1's working memory, set up once.
alignas(16) uint8_t lzo_work[LZO1X_1_MEM_COMPRESS];

// The worst case that LZO documents for incompressible input.
size_t lzo_bound(size_t n) { return n + n / 16 + 64 + 3; }

size_t lzo_compress(const uint8_t* in, size_t n, uint8_t* out, size_t)
{
    // Only an output here, as lzo1x_1_compress has no way to be told the capacity. out must hold
    // lzo_bound(n) bytes; for n = 65536 that is 65536 + 4096 + 67 = 69699.
    lzo_uint size = 0;
    if (lzo1x_1_compress(in, n, out, &size, lzo_work) != LZO_E_OK)
        return 0;
    return size;
}

size_t lzo_decompress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // Unlike in lzo_compress, the value on entry matters: the safe decompressor reads it as the
    // capacity it must not exceed.
    lzo_uint size = room;
    // Decompression needs no working memory, so null stands in for lzo_work.
    if (lzo1x_decompress_safe(in, n, out, &size, nullptr) != LZO_E_OK)
        return 0;
    return size;
}
#endif

#if defined(HAVE_ZSTD)
// Contexts made once, so that no call allocates.
ZSTD_CCtx* zstd_compressor = nullptr;
// Null until start_bench_codecs runs. The zstd rows of every level share this one context, because
// decompression does not depend on the level used to compress.
ZSTD_DCtx* zstd_decompressor = nullptr;

size_t zstd_bound(size_t n) { return ZSTD_compressBound(n); }

size_t zstd_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // The final 1 is the compression level; other levels go through zstd_compress_level.
    size_t size = ZSTD_compressCCtx(zstd_compressor, out, room, in, n, 1);
    // zstd returns errors in the same size_t as sizes, so only ZSTD_isError can tell them apart.
    return ZSTD_isError(size) ? 0 : size;
}

size_t zstd_decompress(const uint8_t* in, size_t n, uint8_t* out,
                       size_t room)
{
    size_t size = ZSTD_decompressDCtx(zstd_decompressor, out, room, in, n);
    return ZSTD_isError(size) ? 0 : size;
}
#endif

#if defined(HAVE_ZLIB)
uint32_t zlib_adler32(const uint8_t* in, size_t n)
{
    // zlib takes the length as uInt and returns a uLong; the checksum itself has 32 bits, so
    // narrowing the result loses nothing.
    return static_cast<uint32_t>(adler32(1, in, static_cast<uInt>(n)));
}
#endif

// Any level through compress_at_level: the fast levels -2 to -9 (--fast=N)
// and the stronger ones, which are measured against LZ4's high-compression
// mode at levels 9 and 12 and zstd at 3, 9 and 19.
template <int level>
size_t ravelin_compress_level(const uint8_t* in, size_t n, uint8_t* out,
                              size_t)
{
    // One instantiation per level gives each its own address, which a level_row can hold.
    return static_cast<size_t>(
        compress_at_level(level, in, static_cast<int32_t>(n), out));
}

#if defined(HAVE_LZ4)
// LZ4_compress_HC's own path with its state made once, not per call.
void* lz4hc_state = nullptr;

template <int level>
size_t lz4hc_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // The state is set up afresh by LZ4 within the call, so nothing carries over from the previous
    // block or from another level's row.
    int size = LZ4_compress_HC_extStateHC(
        lz4hc_state, reinterpret_cast<const char*>(in),
        reinterpret_cast<char*>(out), static_cast<int>(n),
        static_cast<int>(room), level);
    return size > 0 ? static_cast<size_t>(size) : 0;
}
#endif

#if defined(HAVE_ZSTD)
template <int level>
size_t zstd_compress_level(const uint8_t* in, size_t n, uint8_t* out,
                           size_t room)
{
    // The level is passed on each call, so rows of different levels can take turns on the one
    // context.
    size_t size = ZSTD_compressCCtx(zstd_compressor, out, room, in, n, level);
    return ZSTD_isError(size) ? 0 : size;
}
#endif

// Prepares what the LZ4 HC rows need. Without LZ4 there is nothing to prepare and it succeeds.
bool start_strong_peers()
{
#if defined(HAVE_LZ4)
    // The state's size is known only to the library. malloc's alignment is enough for it.
    lz4hc_state = std::malloc(static_cast<size_t>(LZ4_sizeofStateHC()));
    if (lz4hc_state == nullptr) {
        printf("error: LZ4 HC could not start\n");
        return false;
    }
#endif
    return true;
}

void stop_strong_peers()
{
#if defined(HAVE_LZ4)
    std::free(lz4hc_state);
    // Back to null, so a second stop frees nothing twice.
    lz4hc_state = nullptr;
#endif
}

// Appends the row, named for the CSV: its codec, version and level.
void push(std::vector<bench_codec>& codecs, bench_codec row,
          const std::string& codec, const std::string& version,
          const std::string& level)
{
    // row is a copy, so the caller's value stays as it was. The callers' braces fill only the key,
    // label, bound and two calls; these three fields are set here.
    row.codec = codec;
    row.version = version;
    row.level = level;
    codecs.push_back(row);
}

// The shape of a row's compress and decompress calls.
using block_call = size_t (*)(const uint8_t*, size_t, uint8_t*, size_t);

// Pairs a level with the wrapper instantiated for it. The number only shapes the key and labels,
// while the level actually run is fixed inside compress, so the two must be changed together.
struct level_row {
    int level;  // below 0 for --fast=N
    block_call compress;
};

// A level as the codec's own program names it: --fast=N for N below 0.
std::string level_name(int level)
{
    // -4 becomes "--fast=4" and 9 becomes "9".
    return level < 0 ? "--fast=" + std::to_string(-level)
                     : std::to_string(level);
}

// One row a level: keys key + N (key + "-fast" + N for --fast=N), labels
// name + " level N" (name + " --fast=N").
template <size_t count>
void push_levels(std::vector<bench_codec>& codecs,
                 const level_row (&rows)[count], const std::string& key,
                 const std::string& name, const std::string& codec,
                 const std::string& version, size_t (*bound)(size_t),
                 block_call decompress)
{
    for (const level_row& row : rows) {
        const bool fast = row.level < 0;
        // The sign is dropped because the "-fast" and "--fast=" texts already express it. With key
        // "lz4", level -4 gives the key "lz4-fast4"; with key "zstd", level 9 gives "zstd9".
        const std::string number = std::to_string(fast ? -row.level
                                                       : row.level);
        // Bound and decompress are the same for each row of one call, so a codec that needs a
        // different pair needs its own call.
        push(codecs,
             {key + (fast ? "-fast" : "") + number,
              name + (fast ? " --fast=" : " level ") + number, bound,
              row.compress, decompress},
             codec, version, level_name(row.level));
    }
}

// Adds the rows that bench_codecs includes whatever its argument. Ravelin's are unconditional, the
// others depend on the build.
void append_strong_rows(std::vector<bench_codec>& codecs)
{
    const level_row levels[] = {
        {3, ravelin_compress_level<3>}, {4, ravelin_compress_level<4>},
        {5, ravelin_compress_level<5>}, {6, ravelin_compress_level<6>},
        {7, ravelin_compress_level<7>}, {8, ravelin_compress_level<8>},
        {9, ravelin_compress_level<9>}};
    // Yields the keys ravelin3 to ravelin9, continuing ravelin1 and ravelin2 from bench_codecs.
    push_levels(codecs, levels, "ravelin",
                std::string("Ravelin ") + RAVELIN_VERSION_STRING, "Ravelin",
                RAVELIN_VERSION_STRING, ravelin_bound, ravelin_decompress);
#if defined(HAVE_LZ4)
    const level_row high[] = {{9, lz4hc_compress<9>},
                              {12, lz4hc_compress<12>}};
    // HC mode writes the ordinary LZ4 block format, so the plain LZ4 bound and decompressor serve
    // here as well.
    push_levels(codecs, high, "lz4hc",
                std::string("LZ4 ") + LZ4_versionString() + " HC", "LZ4 HC",
                LZ4_versionString(), lz4_bound, lz4_decompress);
#endif
#if defined(HAVE_ZSTD)
    // Level 1 is absent because bench_codecs adds it under the bare key "zstd".
    const level_row zstd_levels[] = {{3, zstd_compress_level<3>},
                                     {9, zstd_compress_level<9>},
                                     {19, zstd_compress_level<19>}};
    push_levels(codecs, zstd_levels, "zstd",
                std::string("zstd ") + ZSTD_versionString(), "zstd",
                ZSTD_versionString(), zstd_bound, zstd_decompress);
#endif
}

// Every other level of the peers, for the speed-against-ratio charts:
// LZ4's accelerations (--fast=N), LZ4 HC 3, 4, 6 and 8 to 12, zstd's
// negative levels (--fast=N) and 1 to 19 where the rows above leave gaps.
void append_every_level([[maybe_unused]] std::vector<bench_codec>& codecs)
{
#if defined(HAVE_LZ4)
    const std::string lz4 = std::string("LZ4 ") + LZ4_versionString();
    // No entry for acceleration 1: that is what LZ4_compress_default uses, and the "lz4" row
    // covers it.
    const level_row accelerations[] = {
        {-2, lz4_compress_fast<2>},   {-4, lz4_compress_fast<4>},
        {-8, lz4_compress_fast<8>},   {-16, lz4_compress_fast<16>},
        {-32, lz4_compress_fast<32>}};
    push_levels(codecs, accelerations, "lz4", lz4, "LZ4",
                LZ4_versionString(), lz4_bound, lz4_decompress);
    // Levels 9 and 12 are left out because append_strong_rows has already added them; listing them
    // again would repeat the keys lz4hc9 and lz4hc12.
    const level_row high[] = {
        {3, lz4hc_compress<3>},   {4, lz4hc_compress<4>},
        {6, lz4hc_compress<6>},   {8, lz4hc_compress<8>},
        {10, lz4hc_compress<10>}, {11, lz4hc_compress<11>}};
    push_levels(codecs, high, "lz4hc", lz4 + " HC", "LZ4 HC",
                LZ4_versionString(), lz4_bound, lz4_decompress);
#endif
#if defined(HAVE_ZSTD)
    // Skips 1, 3, 9 and 19, which already have rows. The negative levels get keys such as
    // zstd-fast10, so -5 and 5 do not collide.
    const level_row levels[] = {
        {-10, zstd_compress_level<-10>}, {-5, zstd_compress_level<-5>},
        {-3, zstd_compress_level<-3>},   {-2, zstd_compress_level<-2>},
        {-1, zstd_compress_level<-1>},   {2, zstd_compress_level<2>},
        {4, zstd_compress_level<4>},     {5, zstd_compress_level<5>},
        {6, zstd_compress_level<6>},     {7, zstd_compress_level<7>},
        {8, zstd_compress_level<8>},     {10, zstd_compress_level<10>},
        {11, zstd_compress_level<11>},   {12, zstd_compress_level<12>},
        {13, zstd_compress_level<13>},   {14, zstd_compress_level<14>},
        {15, zstd_compress_level<15>},   {16, zstd_compress_level<16>},
        {17, zstd_compress_level<17>},   {18, zstd_compress_level<18>}};
    push_levels(codecs, levels, "zstd",
                std::string("zstd ") + ZSTD_versionString(), "zstd",
                ZSTD_versionString(), zstd_bound, zstd_decompress);
#endif
}

}  // namespace

// Call it once before running rows. It prints the reason and returns false at the first library
// that cannot start. bench_codecs itself only stores addresses of the wrappers and does not touch
// the contexts.
bool start_bench_codecs()
{
#if defined(HAVE_LZO)
    // LZO requires lzo_init before its other functions are used.
    if (lzo_init() != LZO_E_OK) {
        printf("error: LZO could not start\n");
        return false;
    }
#endif
#if defined(HAVE_ZSTD)
    zstd_compressor = ZSTD_createCCtx();
    zstd_decompressor = ZSTD_createDCtx();
    // If only one of the two was made, it stays in its global, where stop_bench_codecs can still
    // free it.
    if (zstd_compressor == nullptr || zstd_decompressor == nullptr) {
        printf("error: zstd could not start\n");
        return false;
    }
#endif
    return start_strong_peers();
}

// Also suits a start that failed halfway, because the free functions accept null. LZO has no part
// here: its work area is a static array.
void stop_bench_codecs()
{
    stop_strong_peers();
#if defined(HAVE_ZSTD)
    ZSTD_freeCCtx(zstd_compressor);
    ZSTD_freeDCtx(zstd_decompressor);
    zstd_compressor = nullptr;
    zstd_decompressor = nullptr;
#endif
}

// Rows come back in the order they are pushed: the plain copy, Ravelin's single-block and
// multi-block rows, the peers, then the stronger levels. every_level adds the remaining peer
// levels at the end.
std::vector<bench_codec> bench_codecs(bool every_level)
{
    const std::string ravelin = std::string("Ravelin ") + RAVELIN_VERSION_STRING;
    std::vector<bench_codec> codecs;
    // A plain copy as the yardstick: its "compressed" size equals the input size. It has no
    // version or level to report.
    push(codecs, {"memcpy", "memcpy", same_size, copy_bytes, copy_bytes},
         "memcpy", "", "");
    // Levels 1 and 2 have wrappers that call their compressors directly; levels 3 and up go
    // through compress_at_level.
    push(codecs,
         {"ravelin1", ravelin + " level 1", ravelin_bound, ravelin_compress1,
          ravelin_decompress},
         "Ravelin", RAVELIN_VERSION_STRING, "1");
    push(codecs,
         {"ravelin2", ravelin + " level 2", ravelin_bound, ravelin_compress2,
          ravelin_decompress},
         "Ravelin", RAVELIN_VERSION_STRING, "2");
    // The fast level, and the multi-block calls on every block at once.
    push(codecs,
         {"ravelin-fast", ravelin + " fast", ravelin_bound,
          ravelin_compress_fast, ravelin_decompress},
         "Ravelin", RAVELIN_VERSION_STRING, "--fast");
    // Keys run from ravelin-fast2 to ravelin-fast9; the row above, at RAVELIN_LEVEL_FAST, has the
    // key without a number.
    const level_row faster[] = {
        {-2, ravelin_compress_level<-2>}, {-3, ravelin_compress_level<-3>},
        {-4, ravelin_compress_level<-4>}, {-5, ravelin_compress_level<-5>},
        {-6, ravelin_compress_level<-6>}, {-7, ravelin_compress_level<-7>},
        {-8, ravelin_compress_level<-8>}, {-9, ravelin_compress_level<-9>}};
    push_levels(codecs, faster, "ravelin", ravelin, "Ravelin", RAVELIN_VERSION_STRING,
                ravelin_bound, ravelin_decompress);
    // One entry per level offered through the multi-block calls, giving both the one-block wrapper
    // and the many-block one. They must be for the same level.
    const struct {
        const char* key;
        // Wording for the label only; option is what goes into the row's level field.
        const char* level;
        const char* option;  // the level as ferrow names it
        size_t (*compress)(const uint8_t*, size_t, uint8_t*, size_t);
        void (*compress_all)(size_t, const void* const*, const int32_t*,
                             void* const*, int32_t*);
    } many[] = {
        {"ravelin1-blocks", "level 1", "1", ravelin_compress1,
         ravelin_compress_all<1>},
        {"ravelin2-blocks", "level 2", "2", ravelin_compress2,
         ravelin_compress_all<2>},
        {"ravelin-fast-blocks", "fast", "--fast", ravelin_compress_fast,
         ravelin_compress_all<RAVELIN_LEVEL_FAST>},
    };
    for (const auto& row : many) {
        // The first entry is labelled "Ravelin", the version, then "level 1, blocks".
        bench_codec codec{row.key, ravelin + " " + row.level + ", blocks",
                          ravelin_bound, row.compress, ravelin_decompress};
        // Only the rows of this loop are given the multi-block calls. They keep the single-block
        // pair too, so either way of calling works on them.
        codec.compress_all = row.compress_all;
        codec.decompress_all = ravelin_decompress_blocks;
        // The separate codec name "Ravelin, blocks" keeps these apart from the single-block rows,
        // which share their version and level texts.
        push(codecs, codec, "Ravelin, blocks", RAVELIN_VERSION_STRING, row.option);
    }
#if defined(HAVE_LZ4)
    push(codecs,
         {"lz4", std::string("LZ4 ") + LZ4_versionString(), lz4_bound,
          lz4_compress, lz4_decompress},
         "LZ4", LZ4_versionString(), "1");
#endif
#if defined(HAVE_SNAPPY)
    // Put together from the header's macros, so it names the Snappy headers compiled against: 1, 2
    // and 3 would give "1.2.3". LZ4, LZO and zstd are asked through a function instead.
    const std::string snappy_version = std::to_string(SNAPPY_MAJOR) + "." +
                                       std::to_string(SNAPPY_MINOR) + "." +
                                       std::to_string(SNAPPY_PATCHLEVEL);
    push(codecs,
         {"snappy", "Snappy " + snappy_version, snappy_bound, snappy_pack,
          snappy_unpack},
         "Snappy", snappy_version, "");
#endif
#if defined(HAVE_LZO)
    // The wrapper offers a single method with no level, so the level field stays empty.
    push(codecs,
         {"lzo", std::string("LZO1X-1 ") + lzo_version_string(), lzo_bound,
          lzo_compress, lzo_decompress},
         "LZO1X-1", lzo_version_string(), "");
#endif
#if defined(HAVE_ZSTD)
    push(codecs,
         {"zstd", std::string("zstd ") + ZSTD_versionString() + " level 1",
          zstd_bound, zstd_compress, zstd_decompress},
         "zstd", ZSTD_versionString(), "1");
#endif
    append_strong_rows(codecs);
    // Must stay in step with the rows added above: append_every_level lists only levels they lack.
    if (every_level)
        append_every_level(codecs);
    return codecs;
}

// Lists the checksum functions to compare. The library's own is present in every build, zlib's
// only when zlib was found.
std::vector<bench_checksum> bench_checksums()
{
    std::vector<bench_checksum> checksums = {
        {"adler32", "adler32_accumulate", ravelin_adler32},
    };
#if defined(HAVE_ZLIB)
    checksums.push_back({"zlib-adler32",
                         std::string("zlib ") + zlibVersion() + " adler32",
                         zlib_adler32});
#endif
    return checksums;
}

// The conditions mirror the HAVE_ tests around the wrappers, so each library left out of the build
// yields one note. With all five present the list is empty.
std::vector<std::string> missing_peer_notes()
{
    std::vector<std::string> notes;
#if !defined(HAVE_LZ4)
    // This also accounts for the LZ4 HC rows, which depend on the same macro.
    notes.push_back("LZ4 skipped: liblz4 was not found when configuring; "
                    "the ratio columns need it");
#endif
#if !defined(HAVE_SNAPPY)
    notes.push_back("Snappy skipped: libsnappy was not found when "
                    "configuring");
#endif
#if !defined(HAVE_LZO)
    notes.push_back("LZO1X-1 skipped: liblzo2 was not found when "
                    "configuring");
#endif
#if !defined(HAVE_ZSTD)
    notes.push_back("zstd skipped: libzstd was not found when configuring");
#endif
#if !defined(HAVE_ZLIB)
    notes.push_back("zlib adler32 skipped: zlib was not found when "
                    "configuring");
#endif
    return notes;
}
