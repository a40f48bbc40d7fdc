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

size_t copy_bytes(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    if (n > room)
        return 0;
    memcpy(out, in, n);
    return n;
}

size_t same_size(size_t n) { return n; }

// The codec needs n + n/32 + 1 bytes of room; it takes no capacity.
size_t ravelin_bound(size_t n) { return n + n / 32 + 1; }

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
    return static_cast<size_t>(
        compress_at_level(level_fast, in, static_cast<int32_t>(n), out));
}

// The multi-block compressor at each level.
template <int32_t level>
void ravelin_compress_all(size_t count, const void* const* inputs,
                          const int32_t* lengths, void* const* outputs,
                          int32_t* results)
{
    ravelin_compress_blocks(level, count, inputs, lengths, outputs, results);
}

size_t ravelin_decompress(const uint8_t* in, size_t n, uint8_t* out,
                          size_t room)
{
    return static_cast<size_t>(decompress_block(
        in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(room)));
}

uint32_t ravelin_adler32(const uint8_t* in, size_t n)
{
    return adler32_accumulate(1, in, static_cast<int32_t>(n));
}

#if defined(HAVE_LZ4)
size_t lz4_bound(size_t n)
{
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
}

size_t lz4_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                    reinterpret_cast<char*>(out),
                                    static_cast<int>(n),
                                    static_cast<int>(room));
    return size > 0 ? static_cast<size_t>(size) : 0;
}

size_t lz4_decompress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    int size = LZ4_decompress_safe(reinterpret_cast<const char*>(in),
                                   reinterpret_cast<char*>(out),
                                   static_cast<int>(n),
                                   static_cast<int>(room));
    return size > 0 ? static_cast<size_t>(size) : 0;
}
#endif

#if defined(HAVE_SNAPPY)
size_t snappy_bound(size_t n) { return snappy_max_compressed_length(n); }

size_t snappy_pack(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    size_t size = room;
    if (snappy_compress(reinterpret_cast<const char*>(in), n,
                        reinterpret_cast<char*>(out), &size) != SNAPPY_OK)
        return 0;
    return size;
}

size_t snappy_unpack(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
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
    lzo_uint size = 0;
    if (lzo1x_1_compress(in, n, out, &size, lzo_work) != LZO_E_OK)
        return 0;
    return size;
}

size_t lzo_decompress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    lzo_uint size = room;
    if (lzo1x_decompress_safe(in, n, out, &size, nullptr) != LZO_E_OK)
        return 0;
    return size;
}
#endif

#if defined(HAVE_ZSTD)
// Contexts made once, so that no call allocates.
ZSTD_CCtx* zstd_compressor = nullptr;
ZSTD_DCtx* zstd_decompressor = nullptr;

size_t zstd_bound(size_t n) { return ZSTD_compressBound(n); }

size_t zstd_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    size_t size = ZSTD_compressCCtx(zstd_compressor, out, room, in, n, 1);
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
    return static_cast<uint32_t>(adler32(1, in, static_cast<uInt>(n)));
}
#endif

// The stronger levels and the peers that they are measured against:
// LZ4's high-compression mode at levels 9 and 12 and zstd at 3, 9 and 19.
template <int level>
size_t ravelin_compress_level(const uint8_t* in, size_t n, uint8_t* out,
                              size_t)
{
    return static_cast<size_t>(
        compress_at_level(level, in, static_cast<int32_t>(n), out));
}

#if defined(HAVE_LZ4)
// LZ4_compress_HC's own path with its state made once, not per call.
void* lz4hc_state = nullptr;

template <int level>
size_t lz4hc_compress(const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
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
    size_t size = ZSTD_compressCCtx(zstd_compressor, out, room, in, n, level);
    return ZSTD_isError(size) ? 0 : size;
}
#endif

bool start_strong_peers()
{
#if defined(HAVE_LZ4)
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
    lz4hc_state = nullptr;
#endif
}

void append_strong_rows(std::vector<bench_codec>& codecs)
{
    const std::string ravelin = std::string("Ravelin ") + codec_version;
    using compress_row = size_t (*)(const uint8_t*, size_t, uint8_t*, size_t);
    const compress_row levels[] = {
        ravelin_compress_level<3>, ravelin_compress_level<4>,
        ravelin_compress_level<5>, ravelin_compress_level<6>,
        ravelin_compress_level<7>, ravelin_compress_level<8>,
        ravelin_compress_level<9>};
    for (int level = 3; level <= 9; ++level)
        codecs.push_back({"ravelin" + std::to_string(level),
                          ravelin + " level " + std::to_string(level),
                          ravelin_bound, levels[level - 3],
                          ravelin_decompress});
#if defined(HAVE_LZ4)
    const std::string lz4 = std::string("LZ4 ") + LZ4_versionString();
    codecs.push_back({"lz4hc9", lz4 + " HC level 9", lz4_bound,
                      lz4hc_compress<9>, lz4_decompress});
    codecs.push_back({"lz4hc12", lz4 + " HC level 12", lz4_bound,
                      lz4hc_compress<12>, lz4_decompress});
#endif
#if defined(HAVE_ZSTD)
    const std::string zstd = std::string("zstd ") + ZSTD_versionString();
    codecs.push_back({"zstd3", zstd + " level 3", zstd_bound,
                      zstd_compress_level<3>, zstd_decompress});
    codecs.push_back({"zstd9", zstd + " level 9", zstd_bound,
                      zstd_compress_level<9>, zstd_decompress});
    codecs.push_back({"zstd19", zstd + " level 19", zstd_bound,
                      zstd_compress_level<19>, zstd_decompress});
#endif
}

}  // namespace

bool start_bench_codecs()
{
#if defined(HAVE_LZO)
    if (lzo_init() != LZO_E_OK) {
        printf("error: LZO could not start\n");
        return false;
    }
#endif
#if defined(HAVE_ZSTD)
    zstd_compressor = ZSTD_createCCtx();
    zstd_decompressor = ZSTD_createDCtx();
    if (zstd_compressor == nullptr || zstd_decompressor == nullptr) {
        printf("error: zstd could not start\n");
        return false;
    }
#endif
    return start_strong_peers();
}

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

std::vector<bench_codec> bench_codecs()
{
    std::vector<bench_codec> codecs = {
        {"memcpy", "memcpy", same_size, copy_bytes, copy_bytes},
        {"ravelin1", std::string("Ravelin ") + codec_version + " level 1",
         ravelin_bound, ravelin_compress1, ravelin_decompress},
        {"ravelin2", std::string("Ravelin ") + codec_version + " level 2",
         ravelin_bound, ravelin_compress2, ravelin_decompress},
    };
    // The fast level, and the multi-block calls on every block at once.
    const std::string ravelin = std::string("Ravelin ") + codec_version;
    codecs.push_back({"ravelin-fast", ravelin + " fast", ravelin_bound,
                      ravelin_compress_fast, ravelin_decompress});
    const struct {
        const char* key;
        const char* level;
        size_t (*compress)(const uint8_t*, size_t, uint8_t*, size_t);
        void (*compress_all)(size_t, const void* const*, const int32_t*,
                             void* const*, int32_t*);
    } many[] = {
        {"ravelin1-blocks", "level 1", ravelin_compress1,
         ravelin_compress_all<1>},
        {"ravelin2-blocks", "level 2", ravelin_compress2,
         ravelin_compress_all<2>},
        {"ravelin-fast-blocks", "fast", ravelin_compress_fast,
         ravelin_compress_all<level_fast>},
    };
    for (const auto& row : many) {
        bench_codec codec{row.key, ravelin + " " + row.level + ", blocks",
                          ravelin_bound, row.compress, ravelin_decompress};
        codec.compress_all = row.compress_all;
        codec.decompress_all = ravelin_decompress_blocks;
        codecs.push_back(codec);
    }
#if defined(HAVE_LZ4)
    codecs.push_back({"lz4", std::string("LZ4 ") + LZ4_versionString(),
                      lz4_bound, lz4_compress, lz4_decompress});
#endif
#if defined(HAVE_SNAPPY)
    codecs.push_back({"snappy",
                      "Snappy " + std::to_string(SNAPPY_MAJOR) + "." +
                          std::to_string(SNAPPY_MINOR) + "." +
                          std::to_string(SNAPPY_PATCHLEVEL),
                      snappy_bound, snappy_pack, snappy_unpack});
#endif
#if defined(HAVE_LZO)
    codecs.push_back({"lzo", std::string("LZO1X-1 ") + lzo_version_string(),
                      lzo_bound, lzo_compress, lzo_decompress});
#endif
#if defined(HAVE_ZSTD)
    codecs.push_back({"zstd",
                      std::string("zstd ") + ZSTD_versionString() +
                          " level 1",
                      zstd_bound, zstd_compress, zstd_decompress});
#endif
    append_strong_rows(codecs);
    return codecs;
}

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

std::vector<std::string> missing_peer_notes()
{
    std::vector<std::string> notes;
#if !defined(HAVE_LZ4)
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
