// The stronger levels' table and their working storage.
#include "codec/strong_levels.h"

#include <cstdlib>

#ifdef _WIN32
#include <memory>
#include <new>
#else
#include <pthread.h>
#endif

namespace strong_levels {

namespace {

// The pointer alone is thread-local; the area comes from malloc, so that
// the library stays free of the C++ run-time's allocator and a C program
// links it, the static library too, with the C compiler alone.
thread_local strong_arena* arena_of_thread = nullptr;

#ifdef _WIN32

// Released with the thread by an object of its own.
thread_local std::unique_ptr<strong_arena, void (*)(strong_arena*)>
    arena_owner(nullptr, [](strong_arena* arena) { std::free(arena); });

void release_at_thread_end(strong_arena* arena)
{
    arena_owner.reset(arena);
}

#else

// A key whose destructor frees each thread's area as the thread ends.
// Without a key (the system's keys all taken) an area outlives its thread.
pthread_key_t arena_key;
bool arena_key_made = false;
pthread_once_t arena_key_once = PTHREAD_ONCE_INIT;

void make_arena_key()
{
    arena_key_made = pthread_key_create(&arena_key, std::free) == 0;
}

void release_at_thread_end(strong_arena* arena)
{
    pthread_once(&arena_key_once, make_arena_key);
    if (arena_key_made)
        pthread_setspecific(arena_key, arena);
}

#endif

}  // namespace

strong_arena* obtain_thread_arena()
{
    // Not cleared: every call fills what it reads.
    if (arena_of_thread == nullptr) {
        arena_of_thread =
            static_cast<strong_arena*>(std::malloc(sizeof(strong_arena)));
        if (arena_of_thread != nullptr)
            release_at_thread_end(arena_of_thread);
    }
    return arena_of_thread;
}

strong_arena& thread_arena()
{
    return *arena_of_thread;
}

}  // namespace strong_levels

namespace {

using strong_levels::lazy_params;
using strong_levels::optimal_params;

// Level 3 matches lazily; levels 4 to 9 parse optimally, over chains with
// positions inside matches left unsearched up to level 7 and over the tree
// from level 8. Level 6 is the counterpart of LZ4's high-compression
// level 9: smaller blocks, no slower, on text and markup.
const lazy_params level3 = {8, 24, 1, 3};

const optimal_params optimal_levels[] = {
    {4, 24, true, true},      // level 4
    {6, 32, true, true},      // level 5
    {8, 40, true, true},      // level 6
    {32, 128, true, true},    // level 7
    {16, 128, false, false},  // level 8
    {64, 512, false, false},  // level 9
};

}  // namespace

int32_t compress_strong(int32_t level, const void* input, int32_t length,
                        void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_common::compress_short(in, length, out);
    // Without its working area a stronger level cannot search; a level-2
    // block, which needs none, is still a valid block of the same grammar.
    if (strong_levels::obtain_thread_arena() == nullptr)
        return compress_level2(input, length, output);
    const uint32_t n = uint32_t(length);
    if (level == 3)
        return strong_levels::compress_lazy(in, n, out, level3);
    return strong_levels::compress_optimal(in, n, out,
                                           optimal_levels[level - 4]);
}
