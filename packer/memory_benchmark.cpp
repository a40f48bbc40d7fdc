/*
 * Returns -1 for every call and uses none of its arguments.
 */
#include "packer/packer.h"

int run_memory_benchmark(int level, const char* input_path,
                         uint32_t pass_milliseconds)
{
    (void)level; (void)input_path; (void)pass_milliseconds;
    return -1;
}
