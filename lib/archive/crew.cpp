// Worker threads over numbered jobs: one lock, one condition for posted
// work and one for finished work. Jobs are whole 64 KiB blocks (tens of
// microseconds each at the least), so one lock is far from the limit.
#include "lib/archive/crew.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace ravelin {

namespace {

#ifdef _WIN32
typedef HANDLE thread_handle;
typedef SRWLOCK lock_type;
typedef CONDITION_VARIABLE condition_type;
#else
typedef pthread_t thread_handle;
typedef pthread_mutex_t lock_type;
typedef pthread_cond_t condition_type;
#endif

// What a worker thread starts from: its crew and its number.
struct crew_worker {
    work_crew* crew;
    uint32_t number;
};

}  // namespace

struct work_crew {
    crew_job_function run;
    void* context;
    uint32_t capacity;
    uint32_t threads_started;
    thread_handle* threads;
    crew_worker* workers;  // one for each of threads
    // finished[job % capacity] is job + 1 once job is done.
    std::atomic<uint64_t>* finished;
    std::atomic<uint64_t> posted;  // jobs posted so far
    std::atomic<uint64_t> taken;   // jobs taken by a worker so far
    // The lock and conditions serve sleeping alone: a worker that finds no
    // job, the caller waiting for a job not yet done. Work is handed over
    // through the atomics, so a busy crew takes no lock.
    lock_type lock;
    condition_type posted_work;
    condition_type finished_work;
    std::atomic<uint32_t> sleepers;   // workers asleep or going to sleep
    std::atomic<uint32_t> spinners;   // workers idle and spinning
    std::atomic<uint64_t> awaited;    // job + 1 the caller sleeps on, or 0
    bool stopping;                    // under the lock
};

namespace {

#ifdef _WIN32
void init_sync(work_crew* crew)
{
    InitializeSRWLock(&crew->lock);
    InitializeConditionVariable(&crew->posted_work);
    InitializeConditionVariable(&crew->finished_work);
}
void destroy_sync(work_crew*) {}
void lock(work_crew* crew) { AcquireSRWLockExclusive(&crew->lock); }
void unlock(work_crew* crew) { ReleaseSRWLockExclusive(&crew->lock); }
void wait_on(condition_type* condition, work_crew* crew)
{
    SleepConditionVariableSRW(condition, &crew->lock, INFINITE, 0);
}
void wake_one(condition_type* condition) { WakeConditionVariable(condition); }
void wake_all(condition_type* condition)
{
    WakeAllConditionVariable(condition);
}
#else
void init_sync(work_crew* crew)
{
    pthread_mutex_init(&crew->lock, nullptr);
    pthread_cond_init(&crew->posted_work, nullptr);
    pthread_cond_init(&crew->finished_work, nullptr);
}
void destroy_sync(work_crew* crew)
{
    pthread_cond_destroy(&crew->finished_work);
    pthread_cond_destroy(&crew->posted_work);
    pthread_mutex_destroy(&crew->lock);
}
void lock(work_crew* crew) { pthread_mutex_lock(&crew->lock); }
void unlock(work_crew* crew) { pthread_mutex_unlock(&crew->lock); }
void wait_on(condition_type* condition, work_crew* crew)
{
    pthread_cond_wait(condition, &crew->lock);
}
void wake_one(condition_type* condition) { pthread_cond_signal(condition); }
void wake_all(condition_type* condition) { pthread_cond_broadcast(condition); }
#endif

// One step of a short wait on another thread: a hint to the processor
// that this is a spin, so that it yields to the sibling thread.
inline void pause_briefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A job is a block: tens of microseconds. Waiting about as long in a spin
// before sleeping saves the sleep and, more, the wake-up, a system call
// on the thread that hands the work over.
constexpr int spin_steps = 3000;

// Takes the oldest job not yet taken: its number, or false when every
// posted job is taken.
bool take_job(work_crew* crew, uint64_t* job)
{
    uint64_t next = crew->taken.load();
    while (next < crew->posted.load()) {
        if (crew->taken.compare_exchange_weak(next, next + 1)) {
            *job = next;
            return true;
        }
    }
    return false;
}

// Wakes a sleeping worker for a job posted and not yet taken, unless a
// worker spins idle, which takes the job itself without a system call.
// That one, once it has taken the job, wakes the next sleeper if more
// jobs wait: the wake-ups, a system call and an interrupt of another
// processor each, fall on the workers rather than on the caller, which
// reads and writes for all of them. A spinner counts itself among the
// sleepers before it stops spinning, so that a worker who sees spinners
// above 0 after posting can leave the job to it: the spinner then loads
// posted after the job was posted.
void wake_for_work(work_crew* crew)
{
    if (crew->spinners.load() > 0 || crew->sleepers.load() == 0)
        return;
    lock(crew);
    wake_one(&crew->posted_work);
    unlock(crew);
}

// A worker: runs jobs while there are any, marks each finished (waking
// the caller if it sleeps on it), and sleeps when there are none; ends
// once stopping and no job is left. Every atomic is sequentially
// consistent: a worker stores sleepers and then loads posted, the caller
// stores posted and then loads spinners and sleepers, so one of them sees
// the other and no wake-up is lost (likewise for finished and awaited).
void work(const crew_worker* worker)
{
    work_crew* const crew = worker->crew;
    for (;;) {
        uint64_t job = 0;
        if (take_job(crew, &job)) {
            if (crew->taken.load() < crew->posted.load())
                wake_for_work(crew);
            crew->run(crew->context, job, worker->number);
            crew->finished[job % crew->capacity].store(job + 1);
            if (crew->awaited.load() == job + 1) {
                lock(crew);
                wake_one(&crew->finished_work);
                unlock(crew);
            }
            continue;
        }
        bool posted = false;
        crew->spinners.fetch_add(1);
        for (int spin = 0; spin < spin_steps && !posted; ++spin) {
            pause_briefly();
            posted = crew->taken.load() < crew->posted.load();
        }
        if (posted) {
            crew->spinners.fetch_sub(1);
            continue;
        }
        lock(crew);
        crew->sleepers.fetch_add(1);
        crew->spinners.fetch_sub(1);
        while (crew->taken.load() == crew->posted.load() && !crew->stopping)
            wait_on(&crew->posted_work, crew);
        crew->sleepers.fetch_sub(1);
        bool done = crew->stopping && crew->taken.load() == crew->posted.load();
        unlock(crew);
        if (done)
            return;
    }
}

#ifdef _WIN32
DWORD WINAPI thread_main(LPVOID worker)
{
    work(static_cast<const crew_worker*>(worker));
    return 0;
}
bool start_thread(crew_worker* worker, thread_handle* thread)
{
    *thread = CreateThread(nullptr, 0, thread_main, worker, 0, nullptr);
    return *thread != nullptr;
}
void join_thread(thread_handle thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
void* thread_main(void* worker)
{
    work(static_cast<const crew_worker*>(worker));
    return nullptr;
}
bool start_thread(crew_worker* worker, thread_handle* thread)
{
    return pthread_create(thread, nullptr, thread_main, worker) == 0;
}
void join_thread(thread_handle thread) { pthread_join(thread, nullptr); }
#endif

}  // namespace

work_crew* start_crew(uint32_t threads, uint32_t capacity,
                      crew_job_function run, void* context)
{
    work_crew* crew =
        static_cast<work_crew*>(std::calloc(1, sizeof(work_crew)));
    if (crew == nullptr)
        return nullptr;
    crew->threads =
        static_cast<thread_handle*>(std::calloc(threads, sizeof(thread_handle)));
    crew->workers =
        static_cast<crew_worker*>(std::calloc(threads, sizeof(crew_worker)));
    crew->finished = static_cast<std::atomic<uint64_t>*>(
        std::calloc(capacity, sizeof(std::atomic<uint64_t>)));
    if (crew->threads == nullptr || crew->workers == nullptr ||
        crew->finished == nullptr) {
        std::free(crew->threads);
        std::free(crew->workers);
        std::free(crew->finished);
        std::free(crew);
        return nullptr;
    }
    // calloc'd memory holds zero atomics; placement makes them objects.
    for (uint32_t i = 0; i < capacity; ++i)
        new (&crew->finished[i]) std::atomic<uint64_t>(0);
    new (&crew->posted) std::atomic<uint64_t>(0);
    new (&crew->taken) std::atomic<uint64_t>(0);
    new (&crew->sleepers) std::atomic<uint32_t>(0);
    new (&crew->spinners) std::atomic<uint32_t>(0);
    new (&crew->awaited) std::atomic<uint64_t>(0);
    crew->run = run;
    crew->context = context;
    crew->capacity = capacity;
    init_sync(crew);
    for (uint32_t i = 0; i < threads; ++i)
        crew->workers[i] = {crew, i};
    while (crew->threads_started < threads &&
           start_thread(&crew->workers[crew->threads_started],
                        &crew->threads[crew->threads_started]))
        ++crew->threads_started;
    if (crew->threads_started < threads) {
        stop_crew(crew);
        return nullptr;
    }
    return crew;
}

uint64_t post_job(work_crew* crew)
{
    uint64_t job = crew->posted.fetch_add(1);
    // A job alone waiting is left to a busy worker, which takes it once
    // its own is done (it loads posted after this store) and wakes the
    // next sleeper should more be waiting: the caller makes no system call
    // as long as the busy workers keep up with it. With none busy, or a
    // second job waiting, a sleeper is woken now.
    uint32_t spinning = crew->spinners.load();
    uint32_t sleeping = crew->sleepers.load();
    bool none_busy = spinning + sleeping >= crew->threads_started;
    if (spinning == 0 && sleeping > 0 &&
        none_busy) {
        lock(crew);
        wake_one(&crew->posted_work);
        unlock(crew);
    }
    return job;
}

void wait_for_job(work_crew* crew, uint64_t job)
{
    std::atomic<uint64_t>& finished = crew->finished[job % crew->capacity];
    for (int spin = 0; spin < spin_steps; ++spin) {
        if (finished.load() == job + 1)
            return;
        pause_briefly();
    }
    lock(crew);
    crew->awaited.store(job + 1);
    while (finished.load() != job + 1)
        wait_on(&crew->finished_work, crew);
    crew->awaited.store(0);
    unlock(crew);
}

void stop_crew(work_crew* crew)
{
    if (crew == nullptr)
        return;
    lock(crew);
    crew->stopping = true;
    wake_all(&crew->posted_work);
    unlock(crew);
    for (uint32_t i = 0; i < crew->threads_started; ++i)
        join_thread(crew->threads[i]);
    destroy_sync(crew);
    std::free(crew->threads);
    std::free(crew->workers);
    std::free(crew->finished);
    std::free(crew);
}

uint32_t available_processors()
{
#ifdef _WIN32
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                                &system_mask))
        return 1;
    uint32_t count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1)
        ++count;
    return count > 0 ? count : 1;
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
#else
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
#endif
}

uint32_t resolve_thread_count(uint32_t requested, uint32_t most_useful)
{
    if (requested != 0)
        return requested;
    uint32_t available = available_processors();
    return most_useful == 0 || available < most_useful ? available
                                                       : most_useful;
}

}  // namespace ravelin
