// A crew of worker threads that run one function over numbered jobs, for
// the writer's and the reader's blocks. Plain POSIX or Windows threads: the
// library needs no C++ runtime, so a C program links it with its own
// compiler.
//
// The caller numbers jobs 0, 1, 2, ... by posting them; workers take them
// in that order, and the caller waits for any one of them to be done. A
// job's number modulo the crew's capacity names its slot: a job is posted
// only once the job capacity places before it has been waited for, so at
// most capacity jobs are in flight and memory stays bounded.
#ifndef RAVELIN_ARCHIVE_CREW_H
#define RAVELIN_ARCHIVE_CREW_H

#include <cstdint>

namespace ravelin {

struct work_crew;

// Runs job number job (its slot: job % capacity) on worker number worker
// (0 to threads - 1): what a worker keeps for the jobs it runs, such as a
// compressor, belongs to its number, and no two jobs run under one number
// at once.
typedef void (*crew_job_function)(void* context, uint64_t job,
                                  uint32_t worker);

// Starts threads workers for jobs of run(context, job); nullptr when the
// threads or their state cannot be had (nothing is left running then).
work_crew* start_crew(uint32_t threads, uint32_t capacity,
                      crew_job_function run, void* context);
// Hands the next job to the workers; its number.
uint64_t post_job(work_crew* crew);
// Returns once job is done; the job's writes are visible afterwards.
void wait_for_job(work_crew* crew, uint64_t job);
// Waits for every posted job, then ends and joins the workers. Accepts
// nullptr.
void stop_crew(work_crew* crew);

// The processors this process may run on (its affinity), at least 1.
uint32_t available_processors();

// Above this many threads the one thread that reads and hands over in
// order is the limit, and more workers only contend with it (measured on a
// 15-core machine: bench/README.md, "Threads"). The writer has no such
// limit: its calling thread reads each block straight into a worker's
// memory and makes no system call to hand it over while workers are busy,
// so packing grows faster up to every core (bench/README.md, "End to
// end").
constexpr uint32_t most_useful_reader_threads = 4;

// The thread count that a writer or reader option asks for: requested, or
// for 0 the processors this process may run on, at most most_useful (0:
// no limit).
uint32_t resolve_thread_count(uint32_t requested, uint32_t most_useful);

}  // namespace ravelin

#endif  // RAVELIN_ARCHIVE_CREW_H
