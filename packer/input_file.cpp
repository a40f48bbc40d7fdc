/*
 * Opens an input for binary reading, turning directories away, and measures it by seeking to its
 * end.
 */
#include "packer/input_file.h"

#include "packer/platform.h"

FILE* open_input(const char* path)
{
    FILE* input = std::fopen(path, "rb");
    if (input == nullptr)
        return nullptr;
    if (is_directory_stream(input)) {
        std::fclose(input);
        return nullptr;
    }
    return input;
}

int64_t measure_input(FILE* input)
{
    if (!seek_to(input, 0, SEEK_END))
        return -1;
    int64_t end = tell_position(input);
    // Back to the start, so that the next read gets the first byte.
    seek_to(input, 0, SEEK_SET);
    return end;
}
