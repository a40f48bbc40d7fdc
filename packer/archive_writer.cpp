#include "packer/packer.h"

int write_archive(int level, const char* input_path, const char* output_path)
{
    (void)level; (void)input_path; (void)output_path;
    return -1;
}

int compress_file_to_archive(const char* input_path, int level, FILE* archive)
{
    (void)level; (void)input_path; (void)archive;
    return -1;
}
