// The two compressors written one byte at a time, step by step, with no
// attention to speed: the yardstick the fast compressors are held to.
#include "tests/support/reference_codec.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr size_t table_entries = 8192;
constexpr size_t reserved_control = 31;

struct block_writer {
    std::vector<uint8_t> out;
    size_t control = 0;  // index of the open run's reserved control byte
    size_t k = 0;        // literals in the open run
};

// Reads three bytes from p, so p + 2 must lie inside the input. The mask keeps the result below
// table_entries: the bytes of "abc" give 0x0D4F.
uint32_t sequence_hash(const std::vector<uint8_t>& in, size_t p)
{
    uint32_t v = in[p] + 256u * in[p + 1];
    uint32_t w = in[p + 1] + 256u * in[p + 2];
    return (v ^ (v >> 3) ^ w) & 0x1FFF;
}

void open_run(block_writer& w)
{
    w.control = w.out.size();
    w.out.push_back(reserved_control);
    w.k = 0;
}

void emit_literal(block_writer& w, uint8_t byte)
{
    w.out.push_back(byte);
    if (++w.k == 32)
        open_run(w);  // the full run's control byte already holds 31
}

// Gives the open run its final control byte, or takes the reserved byte
// back when the run is empty (it is then the last byte written).
void close_run(block_writer& w)
{
    if (w.k >= 1)
        w.out[w.control] = static_cast<uint8_t>(w.k - 1);
    else
        w.out.pop_back();
}

void emit_level1_match(block_writer& w, size_t d, size_t L)
{
    const uint8_t high = static_cast<uint8_t>(d >> 8);
    const uint8_t low = static_cast<uint8_t>(d & 0xFF);
    // d is the distance less one and L the length less two. A full piece copies 262 bytes, its
    // length byte 253 standing for an L of 260: a match of 300 has L 298, leaves 36 and ends with
    // a piece of 38. An L of 262 still fits one piece, with length byte 255.
    while (L > 262) {
        w.out.insert(w.out.end(), {static_cast<uint8_t>(0xE0 + high), 253, low});
        L -= 262;
    }
    if (L >= 7)
        w.out.insert(w.out.end(),
                     {static_cast<uint8_t>(0xE0 + high),
                      static_cast<uint8_t>(L - 7), low});
    else
        w.out.insert(w.out.end(), {static_cast<uint8_t>(L * 32 + high), low});
}

void emit_length_extension(block_writer& w, size_t x)
{
    for (; x >= 255; x -= 255)
        w.out.push_back(255);
    // Written even when zero, since a byte below 255 ends the extension: 600 gives 255, 255, 90,
    // and 255 gives 255, 0.
    w.out.push_back(static_cast<uint8_t>(x));
}

void emit_format2_match(block_writer& w, size_t d, size_t L)
{
    // A d of 8191 would give high 31 and low 255, the pair that marks the far form below.
    if (d <= 8190) {
        const uint8_t high = static_cast<uint8_t>(d >> 8);
        if (L <= 6) {
            w.out.push_back(static_cast<uint8_t>(L * 32 + high));
        } else {
            w.out.push_back(static_cast<uint8_t>(0xE0 + high));
            emit_length_extension(w, L - 7);
        }
        w.out.push_back(static_cast<uint8_t>(d & 0xFF));
        return;
    }
    // The largest d, 73723, gives 65532, which still fits the two bytes.
    const size_t F = d - 8191;
    if (L <= 6) {
        w.out.push_back(static_cast<uint8_t>(L * 32 + 31));
    } else {
        w.out.push_back(0xFF);
        emit_length_extension(w, L - 7);
    }
    w.out.push_back(255);
    w.out.push_back(static_cast<uint8_t>(F >> 8));
    w.out.push_back(static_cast<uint8_t>(F & 0xFF));
}

std::vector<uint8_t> reference_compress(const std::vector<uint8_t>& in,
                                        int level)
{
    const size_t n = in.size();
    block_writer w;
    if (n == 0)
        return {};
    if (n <= 3) {
        w.out.push_back(static_cast<uint8_t>(n - 1));
        w.out.insert(w.out.end(), in.begin(), in.end());
        return w.out;
    }

    std::vector<size_t> table(table_entries, 0);
    open_run(w);
    emit_literal(w, in[0]);
    emit_literal(w, in[1]);
    size_t s = 2;
    const size_t largest_d = level == 1 ? 8190 : 73723;

    while (s + 12 < n) {
        size_t c;
        bool far = false;
        if (level == 2 && in[s] == in[s - 1] && in[s + 1] == in[s - 1] &&
            in[s + 2] == in[s]) {
            c = s - 1;  // the run shortcut: no hash, no table traffic
        } else {
            const uint32_t h = sequence_hash(in, s);
            // The old position is read before s replaces it, or s would match itself. An unused
            // slot gives 0, which the byte comparison must confirm like any other candidate.
            c = table[h];
            table[h] = s;
            const size_t d = s - c - 1;
            if (d > largest_d || in[c] != in[s] || in[c + 1] != in[s + 1] ||
                in[c + 2] != in[s + 2]) {
                emit_literal(w, in[s]);
                ++s;
                continue;
            }
            // far begins at a d of 8190, which emit_format2_match still writes in the near form;
            // such a match needs five equal bytes too.
            far = level == 2 && s - c >= 8191;
            if (far && (in[c + 3] != in[s + 3] || in[c + 4] != in[s + 4])) {
                emit_literal(w, in[s]);
                ++s;
                continue;
            }
        }

        // The loop condition leaves at least 13 bytes from s, so limit is at least 10, and a far
        // match raised to 12 still leaves one byte over.
        size_t limit = n - 3 - s;
        if (far)
            limit = std::max<size_t>(12, limit);
        size_t m = far ? 5 : 3;
        while (m < limit && in[s + m] == in[c + m])
            ++m;
        m = std::min(m, limit);

        close_run(w);
        const size_t d = s - c - 1;
        if (level == 1)
            emit_level1_match(w, d, m - 2);
        else
            emit_format2_match(w, d, m - 2);

        // Of the positions a match covers after its start, only the last two enter the table. The
        // hash at s + m - 1 reads up to s + m + 1, hence the check below.
        table[sequence_hash(in, s + m - 2)] = s + m - 2;
        if (s + m + 1 < n)  // only a far match ending at n - 2 skips this
            table[sequence_hash(in, s + m - 1)] = s + m - 1;
        s += m;
        open_run(w);
    }

    for (; s < n; ++s)
        emit_literal(w, in[s]);
    close_run(w);
    // The first run holds at least the two opening literals, so it is never taken back, and its
    // control byte is at most 31, which leaves bit 0x20 free: five literals give 0x04, then 0x24.
    if (level == 2)
        w.out[0] |= 0x20;
    return w.out;
}

}  // namespace

std::vector<uint8_t> reference_compress_level1(const std::vector<uint8_t>& input)
{
    return reference_compress(input, 1);
}

std::vector<uint8_t> reference_compress_level2(const std::vector<uint8_t>& input)
{
    return reference_compress(input, 2);
}
