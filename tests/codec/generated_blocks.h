// Token streams of both levels for the decoder tests, built token by token
// from a seed: every distance class (1 to 8, 9 to 16, 8191, 8192, far, equal
// to the bytes produced), overlapping matches and long length extensions.
#ifndef RAVELIN_GENERATED_BLOCKS_H
#define RAVELIN_GENERATED_BLOCKS_H

#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdint>

struct rng {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
};

struct generated_block {
    bytes block;
    uint32_t size;  // bytes it decodes to
};

inline uint32_t pick_distance(rng& r, int level, uint32_t produced)
{
    uint32_t d = 1;
    switch (r.below(8)) {
    case 0: case 1: d = r.between(1, 8); break;
    case 2: d = r.between(9, 16); break;
    case 3: d = r.between(17, 400); break;
    case 4: d = 8191; break;
    case 5: d = 8192; break;
    case 6: d = level == 2 ? r.between(8193, 73727) : r.between(2000, 8192); break;
    default: d = produced; break;
    }
    const uint32_t reach = level == 2 ? 73727u : 8192u;
    return std::min({d, produced, reach});
}

inline uint32_t pick_length(rng& r, int level)
{
    switch (r.below(10)) {
    case 0: case 1: case 2: return 3;
    case 3: case 4: case 5: return r.between(4, 8);
    case 6: case 7: case 8: return r.between(9, 264);
    default:
        return level == 2 ? r.between(265, 3000) : r.between(9, 264);
    }
}

inline void emit_match(bytes& b, int level, uint32_t length, uint32_t distance)
{
    const bool far = level == 2 && distance >= 8192;
    const uint32_t high = far ? 31 : (distance - 1) >> 8;
    const uint32_t low = far ? 255 : (distance - 1) & 255;
    if (length <= 8) {
        b.push_back(uint8_t((length - 2) << 5 | high));
    } else {
        b.push_back(uint8_t(0xE0 | high));
        uint32_t e = length - 9;
        for (; level == 2 && e >= 255; e -= 255)
            b.push_back(255);
        b.push_back(uint8_t(e));
    }
    b.push_back(uint8_t(low));
    if (far) {
        b.push_back(uint8_t((distance - 8192) >> 8));
        b.push_back(uint8_t(distance - 8192));
    }
}

// Literal bytes from a small alphabet so that matches and literals blend.
inline void emit_literal_run(bytes& b, rng& r, uint32_t n, uint32_t level_marker)
{
    b.push_back(uint8_t(level_marker | (n - 1)));
    for (uint32_t k = 0; k < n; ++k)
        b.push_back(uint8_t('a' + r.below(6)));
}

inline generated_block generate_block(int level, uint32_t seed)
{
    rng r{seed * 0x9E3779B97F4A7C15ull + 7};
    const uint32_t target = r.below(4) == 0 ? r.between(8000, 90000)
                                            : r.between(1, 1500);
    generated_block g;
    g.size = r.between(1, 32);
    emit_literal_run(g.block, r, g.size, uint32_t(level - 1) << 5);
    while (g.size < target) {
        if (r.below(3) == 0) {
            const uint32_t n = r.between(1, 32);
            emit_literal_run(g.block, r, n, 0);
            g.size += n;
        } else {
            const uint32_t length = pick_length(r, level);
            emit_match(g.block, level, length, pick_distance(r, level, g.size));
            g.size += length;
        }
    }
    return g;
}

// Steps as large as the decoder's fast loop takes: a 32-byte literal run
// before a 264-byte match at distances that overlap or not, then short
// matches, the last of them ending the block.
inline generated_block widest_steps(int level)
{
    rng r{uint64_t(level)};
    generated_block g;
    g.size = 32;
    emit_literal_run(g.block, r, 32, uint32_t(level - 1) << 5);
    const uint32_t distances[] = {1, 5, 9, 17, 300};
    for (uint32_t k = 0; k < 12; ++k) {
        emit_literal_run(g.block, r, 32, 0);
        emit_match(g.block, level, 264, distances[k % 5]);
        emit_match(g.block, level, 3, 2);
        emit_match(g.block, level, 8, 40);
        g.size += 32 + 264 + 3 + 8;
    }
    return g;
}

#endif  // RAVELIN_GENERATED_BLOCKS_H
