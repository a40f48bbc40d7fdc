// The stronger levels' table and their working storage.
#include "lib/codec/strong_levels.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace ravelin::strong_levels {

namespace {

// The pointer alone is thread-local; the area comes from malloc, so that
// the library stays free of the C++ run-time's allocator and a C program
// links it, the static library too, with the C compiler alone.
thread_local strong_arena* arena_of_thread = nullptr;

#ifdef _WIN32

// A fiber-local slot, whose callback frees each fiber's area as the fiber
// ends (a thread's first fiber ends with the thread). Not a thread_local
// object with a destructor: MinGW's emulated thread-local storage frees a
// thread's variables at its end before it runs their destructors, which
// then read freed memory. The slot is the record, read at every call,
// rather than the thread-local pointer: fibers of one thread share that
// pointer, and one fiber's end frees its area under the others. Without a
// slot (the system's all taken) an area outlives its thread.
DWORD arena_slot = FLS_OUT_OF_INDEXES;
INIT_ONCE arena_slot_once = INIT_ONCE_STATIC_INIT;

void WINAPI free_arena(void* arena)
{
    std::free(arena);
}

BOOL CALLBACK make_arena_slot(INIT_ONCE*, void*, void**)
{
    arena_slot = FlsAlloc(free_arena);
    return TRUE;
}

strong_arena* recorded_arena()
{
    InitOnceExecuteOnce(&arena_slot_once, make_arena_slot, nullptr, nullptr);
    if (arena_slot == FLS_OUT_OF_INDEXES)
        return arena_of_thread;
    return static_cast<strong_arena*>(FlsGetValue(arena_slot));
}

// False when the slot cannot take the area: a later call would not find
// it, so the caller frees it.
bool release_at_thread_end(strong_arena* arena)
{
    return arena_slot == FLS_OUT_OF_INDEXES ||
           FlsSetValue(arena_slot, arena) != 0;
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

strong_arena* recorded_arena()
{
    return arena_of_thread;
}

bool release_at_thread_end(strong_arena* arena)
{
    pthread_once(&arena_key_once, make_arena_key);
    if (arena_key_made)
        pthread_setspecific(arena_key, arena);
    return true;
}

#endif

// The calling thread's area, obtained on its first call; nullptr when the
// memory cannot be had.
strong_arena* obtain_thread_arena()
{
    // Not cleared: every call fills what it reads.
    arena_of_thread = recorded_arena();
    if (arena_of_thread == nullptr) {
        arena_of_thread = allocate_arena();
        if (arena_of_thread != nullptr &&
            !release_at_thread_end(arena_of_thread)) {
            release_arena(arena_of_thread);
            arena_of_thread = nullptr;
        }
    }
    return arena_of_thread;
}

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

strong_arena* allocate_arena()
{
    // malloc, not new: the library needs no C++ run-time (see above).
    return static_cast<strong_arena*>(std::malloc(sizeof(strong_arena)));
}

void release_arena(strong_arena* arena)
{
    std::free(arena);
}

int32_t compress_strong(int32_t level, strong_arena* arena, const void* input,
                        int32_t length, void* output)
{
    const uint8_t* const in = static_cast<const uint8_t*>(input);
    uint8_t* const out = static_cast<uint8_t*>(output);
    if (length <= 3)
        return compress_common::compress_short(in, length, out);
    if (arena == nullptr)
        return compress_level2(input, length, output);
    const uint32_t n = uint32_t(length);
    if (level == 3)
        return compress_lazy(in, n, out, level3, *arena);
    return compress_optimal(in, n, out, optimal_levels[level - 4], *arena);
}

int32_t compress_in_arena(int32_t level, strong_arena* arena,
                          const void* input, int32_t length, void* output)
{
    if (needs_arena(level))
        return compress_strong(level, arena, input, length, output);
    return compress_at_level(level, input, length, output);
}

int32_t compress_strong_in_thread_arena(int32_t level, const void* input,
                                        int32_t length, void* output)
{
    // An input of 1 to 3 bytes needs no area, and a thread that only ever
    // gives such inputs obtains none.
    strong_arena* const arena = length > 3 ? obtain_thread_arena() : nullptr;
    return compress_strong(level, arena, input, length, output);
}

}  // namespace ravelin::strong_levels
