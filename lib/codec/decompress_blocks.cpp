// The multi-block decoder: several independent blocks decoded in one loop,
// each block a lane with its input and output positions in registers.
//
// One block alone is a chain: the place of each token waits for the control
// byte before it, and the choice between a literal run and a match after a
// match mispredicts. Blocks do not wait for each other, so the loop takes
// one token of every lane per round, and decodes it without a branch on its
// kind: tables indexed by the control byte give the token's size, its
// length, the mask of its length-extension byte and its distance (32 or
// more for a literal run, so that a run passes the same tests as a far
// match), the source is picked by a conditional move (the block for a run,
// the output behind it for a match) and one move of 16 or 32 bytes
// (move_token) copies it. One rarely taken branch sends the tokens that the
// move cannot copy to the same code that the single-block decoder runs for
// them; a lane whose next token leaves the zone finishes its block on the
// careful path and takes the next block. Level 2's far escape is the one
// other branch: masks in its place cost more than its mispredicts.
// Every token is decoded exactly, so each block's result and decoded bytes
// are those of decompress_block (the scratch past them is not: see
// decode_common.h).
//
// g++ builds this file with -fno-tree-slp-vectorize: otherwise it packs the
// lanes' positions into vector registers and the loop runs at half speed.
#include "lib/codec/decode_common.h"

#include <utility>

using namespace ravelin::decode_common;

namespace {

// Blocks decoded side by side. Four lanes keep eight positions and the
// temporaries of a token within the sixteen general registers.
constexpr int lane_count = 4;

// Per control byte, how a token in the zone reads: the token's size in
// bytes (before a format-2 far distance), whose last byte is a match's
// distance byte, the length base and the mask applied to p[1] for the
// length extension (the length is base + (p[1] & mask)), and the distance
// base (distance - the distance byte). A literal run of n bytes has size
// n + 1, length n and distance 32 plus its last byte (see zone_history).
// One array per field, all 64 bits wide, so that a field is one base
// register plus the control byte times 8 and each load folds into its
// operation.
struct lane_tables {
    uint64_t bytes[256];
    uint64_t length_base[256];
    uint64_t extension_mask[256];
    uint64_t distance_base[256];
};

constexpr lane_tables make_lane_tables()
{
    lane_tables t{};
    for (int c = 0; c < 256; ++c) {
        const bool literal = uint32_t(c) < ravelin::first_match_control;
        const bool long_match =
            uint32_t(c) >= ravelin::first_long_match_control;
        const uint32_t short_length =
            (c >> ravelin::length_code_shift) + ravelin::match_length_bias;
        t.bytes[c] = literal ? uint64_t(c + 2) : long_match ? 3 : 2;
        t.length_base[c] = literal     ? uint64_t(c + 1)
                           : long_match ? ravelin::shortest_long_match
                                        : uint64_t(short_length);
        t.extension_mask[c] = long_match ? 0xFF : 0;
        t.distance_base[c] =
            literal ? literal_distance : control_info.distance_high[c];
    }
    return t;
}

constexpr lane_tables lane_info = make_lane_tables();

// Calls f(std::integral_constant<int, k>()) for k = 0 to lanes - 1: every
// lane's index a constant from the start, so that the compiler keeps the
// lanes' positions in registers rather than in an array.
template <typename F, int... k>
RAVELIN_FORCE_INLINE void for_each_lane(F&& f, std::integer_sequence<int, k...>)
{
    (f(std::integral_constant<int, k>()), ...);
}

template <int lanes, typename F>
RAVELIN_FORCE_INLINE void for_each_lane(F&& f)
{
    for_each_lane(f, std::make_integer_sequence<int, lanes>());
}

// The calls' arguments, and the next block to consider.
struct block_batch {
    size_t count;
    const void* const* inputs;
    const uint32_t* lengths;
    void* const* outputs;
    const uint32_t* capacities;
    int32_t* results;
    size_t next;
};

// A block in a lane. The token at p, with the output written up to o, lies
// in the zone while p <= in_limit and o <= out_limit (its history bound
// holds from the lane's first token on).
struct lane {
    const uint8_t* in;
    uint8_t* out;
    const uint8_t* in_limit;
    uint8_t* out_limit;
    uint32_t length;
    uint32_t maxout;
    size_t block;
    bool rejected;  // a rare token was rejected: the block's result is 0
};

// A lane's positions, passed and returned by value so that the loop's stay
// in registers; p null for a lane without a block.
struct lane_position {
    const uint8_t* p;
    uint8_t* o;
};

// Takes the next block of the batch at level into the lane: its first run
// and careful tokens until one lies in the zone. Blocks that end or are
// rejected before that get their result at once. Blocks of the other level
// are left for their own pass; the level-1 pass also answers the blocks
// that no level takes. Returns the lane's positions, p null when no block
// is left.
template <int level>
lane_position take_block(block_batch& batch, lane& l)
{
    while (batch.next < batch.count) {
        const size_t i = batch.next++;
        const uint8_t* in = static_cast<const uint8_t*>(batch.inputs[i]);
        uint8_t* out = static_cast<uint8_t*>(batch.outputs[i]);
        const uint32_t length = batch.lengths[i];
        // As in decompress_block: no result above what an int32_t holds.
        const uint32_t maxout = batch.capacities[i] < largest_decoded_block
                                    ? batch.capacities[i]
                                    : largest_decoded_block;
        const uint32_t block_level =
            length == 0 ? 0 : (in[0] >> ravelin::format_shift) + 1u;
        if (block_level != level) {
            if (level == 1 && block_level != 2)
                batch.results[i] = 0;  // empty, or no such level
            continue;
        }
        size_t ip = 0;
        size_t produced = 0;
        if (decode_first_run(in, length, out, maxout, ip, produced) == 0) {
            batch.results[i] = 0;
            continue;
        }
        // A block that its capacity exceeds by less than a 16th is nearly
        // all literal runs, whose branches one stream predicts: the
        // single-block code decodes it faster than a lane.
        if (maxout - maxout / 16 < length) {
            batch.results[i] = decode_tokens<level>(in, ip, length, out,
                                                    produced, maxout);
            continue;
        }
        const int32_t result = decode_careful_until_zone<level>(
            in, ip, length, out, produced, maxout);
        if (result != reached_zone) {
            batch.results[i] = result;
            continue;
        }
        l.in = in;
        l.out = out;
        l.in_limit = in + (length - zone_input_margin);
        l.out_limit = out + (maxout - zone_output_margin);
        l.length = length;
        l.maxout = maxout;
        l.block = i;
        l.rejected = false;
        return {in + ip, out + produced};
    }
    return {nullptr, nullptr};
}

// Ends the lane's block from p and o, whose token has left the zone (or
// was rejected): its result, and the rest of the block by the single-block
// decoder's code. Then takes the next block into the lane.
template <int level>
RAVELIN_NOINLINE_COLD lane_position replace_block(block_batch& batch, lane& l,
                                                  const uint8_t* p, uint8_t* o)
{
    batch.results[l.block] =
        l.rejected ? 0
                   : decode_tokens<level>(l.in, size_t(p - l.in), l.length,
                                          l.out, size_t(o - l.out), l.maxout);
    return take_block<level>(batch, l);
}

// A token in the zone that the move cannot copy, out of line; a rejection
// marks the lane, whose zone test then fails at once.
template <int level>
RAVELIN_NOINLINE_COLD lane_position decode_lane_rare(lane& l, const uint8_t* p,
                                                     uint8_t* o)
{
    const token_position after = decode_zone_rare_token<level>(
        l.in, size_t(p - l.in), l.length, l.out, size_t(o - l.out), l.maxout);
    if (after.ip == 0) {
        l.rejected = true;
        l.in_limit = l.in;  // below any token's place: the lane stops
        return {p, o};
    }
    return {l.in + after.ip, l.out + after.produced};
}

// Rounds that the lane can surely take inside the zone: a token in it
// moves p by at most 33 bytes and o by at most 32, counted here as 64 and
// 32 so that shifts do the division. 0 when the lane's next token may lie
// outside (the zone test then decides).
RAVELIN_FORCE_INLINE size_t safe_rounds(const lane& l, const uint8_t* p,
                                        const uint8_t* o)
{
    if (p > l.in_limit || o > l.out_limit)
        return 0;
    const size_t by_input = size_t(l.in_limit - p) / 64;
    const size_t by_output = size_t(l.out_limit - o) / 32;
    return (by_input < by_output ? by_input : by_output) + 1;
}

// An empty asm that claims to change x: the compiler must keep x as it
// is at this point and cannot carry facts about it past it.
RAVELIN_FORCE_INLINE void keep_in_register(size_t& x)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#else
    (void)x;
#endif
}

// One token of a lane in the zone. The kind of token changes nothing but
// table entries and the source that a conditional move picks. Reads
// p[0 .. 32] at most (the zone's input margin) and writes o[0 .. 31]. After
// a token that the move could not copy, which may have moved the positions
// any distance, sets rounds to 1: the current round is the run's last.
template <int level>
RAVELIN_FORCE_INLINE
void decode_lane_token(lane& l, const uint8_t*& p, uint8_t*& o,
                       size_t& rounds)
{
    const uint32_t control = p[0];
    const lane_tables& t = lane_info;
    const size_t len = t.length_base[control] +
                       (p[1] & t.extension_mask[control]);
    size_t bytes = t.bytes[control];
    size_t dist = t.distance_base[control] + p[bytes - 1];
    if (level == 2) {
        // Low five bits 31 with distance byte 255: the far distance follows.
        // A match's far distance is at p[bytes], bytes 2 or 3; a run's
        // bytes is 2 to 33, and bytes & 3 keeps its unused read at p[4] at
        // most.
        const size_t far_distance = load_be16(p + (bytes & 3));
        const bool far = dist == ravelin::far_distance_base;
        dist = far ? dist + far_distance : dist;
        bytes = far ? bytes + 2 : bytes;
    }
    // zone_move_fits, with the test against the bytes produced made on the
    // match's source address, which the move needs anyway: three compares,
    // each with its branch. Left alone, g++ joins the first two into a
    // minimum of dist and 32, which costs the loop a seventh of its speed;
    // the empty asm hides dist from the first test.
    const uintptr_t back = uintptr_t(o) - dist;
    if (RAVELIN_UNLIKELY(len > zone_move))
        goto rare;
    keep_in_register(dist);
    if (RAVELIN_UNLIKELY(dist < len || back < uintptr_t(l.out)))
        goto rare;
    {
        const uint8_t* const source =
            control < ravelin::first_match_control
                ? p + 1
                : reinterpret_cast<const uint8_t*>(back);
        move_token(o, source, len);
        p += bytes;
        o += len;
        return;
    }
rare:
    const lane_position after = decode_lane_rare<level>(l, p, o);
    p = after.p;
    o = after.o;
    rounds = 1;
}

template <int level, int lanes>
struct lane_loop;

// One lane left: the single-block decoder's loop for the rest of its block
// and for every block after it.
template <int level>
struct lane_loop<level, 1> {
    static void run(block_batch& batch, lane* l, const lane_position* at)
    {
        lane_position pos = at[0];
        do
            pos = replace_block<level>(batch, l[0], pos.p, pos.o);
        while (pos.p != nullptr);
    }
};

// lanes lanes, one token each per round, while every lane's next token lies
// in the zone. Runs of rounds that keep every lane inside it go without a
// test, up to a rare token; at a run's end a lane outside the zone finishes
// its block and takes the next one, and when none is left the lanes that
// remain go on one fewer.
template <int level, int lanes>
struct lane_loop {
    static void run(block_batch& batch, lane* l, const lane_position* at)
    {
        const uint8_t* p[lanes];
        uint8_t* o[lanes];
        for (int k = 0; k < lanes; ++k) {
            p[k] = at[k].p;
            o[k] = at[k].o;
        }
        for (;;) {
            size_t rounds = ~size_t(0);
            int leaving = -1;
            for_each_lane<lanes>([&](auto k) {
                const size_t safe = safe_rounds(l[k], p[k], o[k]);
                rounds = safe < rounds ? safe : rounds;
                leaving = safe == 0 ? int(k) : leaving;
            });
            if (RAVELIN_UNLIKELY(leaving >= 0)) {
                lane_position next{nullptr, nullptr};
                for_each_lane<lanes>([&](auto k) {
                    if (k == leaving) {
                        next = replace_block<level>(batch, l[k], p[k], o[k]);
                        p[k] = next.p;
                        o[k] = next.o;
                    }
                });
                if (next.p != nullptr)
                    continue;
                // No block left for it: the last lane takes its place.
                lane_position rest[lanes - 1];
                for_each_lane<lanes - 1>([&](auto k) {
                    rest[k] = k == leaving ? lane_position{p[lanes - 1],
                                                           o[lanes - 1]}
                                           : lane_position{p[k], o[k]};
                });
                l[leaving] = l[lanes - 1];
                lane_loop<level, lanes - 1>::run(batch, l, rest);
                return;
            }
            do {
                for_each_lane<lanes>([&](auto k) {
                    decode_lane_token<level>(l[k], p[k], o[k], rounds);
                });
            } while (--rounds != 0);
        }
    }
};

// Runs the loop of as many lanes as blocks were taken, up to lanes.
template <int level, int lanes>
void start_lanes(block_batch& batch, lane* l, const lane_position* at,
                 int taken)
{
    if (taken == lanes)
        lane_loop<level, lanes>::run(batch, l, at);
    else if constexpr (lanes > 1)
        start_lanes<level, lanes - 1>(batch, l, at, taken);
}

// Decodes every block of the batch at level: the lanes start with the first
// blocks that reach the zone.
template <int level>
void decode_level(block_batch& batch)
{
    lane l[lane_count];
    lane_position at[lane_count];
    int taken = 0;
    while (taken < lane_count) {
        at[taken] = take_block<level>(batch, l[taken]);
        if (at[taken].p == nullptr)
            break;
        ++taken;
    }
    start_lanes<level, lane_count>(batch, l, at, taken);
}

}  // namespace

void ravelin_decompress_blocks(size_t count, const void* const* inputs,
                               const uint32_t* lengths, void* const* outputs,
                               const uint32_t* capacities, int32_t* results)
{
    block_batch batch{count, inputs, lengths, outputs, capacities, results, 0};
    decode_level<1>(batch);
    batch.next = 0;
    decode_level<2>(batch);
}
