// What every part of the library needs from the compiler and the host:
// branch hints, inlining hints, and little-endian loads and stores.
//
// The archive and the block formats are little-endian whatever the host's
// byte order, and their fields sit at any alignment. The loads and stores
// go through memcpy, which the compilers turn into one (unaligned) move on
// hosts that allow it, and swap the bytes on a big-endian host, so byte p
// is always bits 0-7 of a value: the masks and trailing-zero counts of the
// codec mean the same everywhere.
#ifndef RAVELIN_COMMON_BITS_H
#define RAVELIN_COMMON_BITS_H

#include <stdint.h>
#include <string.h>

// Branch hints for the layout of hot loops: the common case falls through,
// the rare one jumps out of line.
#if defined(__GNUC__)
#define RAVELIN_LIKELY(x) __builtin_expect(!!(x), 1)
#define RAVELIN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define RAVELIN_LIKELY(x) (x)
#define RAVELIN_UNLIKELY(x) (x)
#endif

// RAVELIN_FORCE_INLINE: a function that is only worth its call inside a hot
// loop, where the compilers' size limits would otherwise leave it out of
// line. RAVELIN_NOINLINE_COLD: the rare case that is kept out of that loop.
#if defined(__GNUC__)
#define RAVELIN_FORCE_INLINE inline __attribute__((always_inline))
#define RAVELIN_NOINLINE_COLD __attribute__((noinline, cold))
#else
#define RAVELIN_FORCE_INLINE inline
#define RAVELIN_NOINLINE_COLD
#endif

// After a label: the code from there on is rarely run, so g++ moves it out
// of the way of the loop around it (a branch hint on the jump to it is not
// always enough once that code is inlined). clang takes no attribute there.
#if defined(__GNUC__) && !defined(__clang__)
#define RAVELIN_COLD_LABEL __attribute__((cold))
#else
#define RAVELIN_COLD_LABEL
#endif

namespace ravelin {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool big_endian_host = true;
#else
constexpr bool big_endian_host = false;
#endif

inline uint16_t load_le16(const uint8_t* p)
{
    uint16_t x;
    memcpy(&x, p, 2);
    return big_endian_host ? __builtin_bswap16(x) : x;
}

inline uint32_t load_le32(const uint8_t* p)
{
    uint32_t x;
    memcpy(&x, p, 4);
    return big_endian_host ? __builtin_bswap32(x) : x;
}

inline uint64_t load_le64(const uint8_t* p)
{
    uint64_t x;
    memcpy(&x, p, 8);
    return big_endian_host ? __builtin_bswap64(x) : x;
}

inline void store_le16(uint8_t* p, uint16_t value)
{
    const uint16_t x = big_endian_host ? __builtin_bswap16(value) : value;
    memcpy(p, &x, 2);
}

inline void store_le32(uint8_t* p, uint32_t value)
{
    const uint32_t x = big_endian_host ? __builtin_bswap32(value) : value;
    memcpy(p, &x, 4);
}

inline void store_le64(uint8_t* p, uint64_t value)
{
    const uint64_t x = big_endian_host ? __builtin_bswap64(value) : value;
    memcpy(p, &x, 8);
}

}  // namespace ravelin

#endif  // RAVELIN_COMMON_BITS_H
