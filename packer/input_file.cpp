#include "packer/input_file.h"

#include <sys/stat.h>
#include <sys/types.h>

FILE* open_input(const char* path)
{
    FILE* input = std::fopen(path, "rb");
    if (input == nullptr)
        return nullptr;
    struct stat status;
    if (fstat(fileno(input), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(input);
        return nullptr;
    }
    return input;
}

int64_t measure_input(FILE* input)
{
    if (fseeko(input, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(input);
    fseeko(input, 0, SEEK_SET);
    return end;
}
