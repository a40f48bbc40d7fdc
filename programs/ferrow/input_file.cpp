#include "programs/ferrow/input_file.h"

#include "programs/ferrow/pack.h"
#include "programs/ferrow/platform.h"

FILE* open_input(const char* path)
{
    FILE* input = open_for_reading(path);
    file_kind kind = kind_other;
    if (input != nullptr) {
        kind = kind_of_stream(input);
        if (kind == kind_regular)
            return input;
        std::fclose(input);
    }
    // Only a regular file has a size that can be measured before it is
    // read and that holds while it is read: a pipe, a FIFO or a device
    // (/dev/urandom never ends) is refused. A directory, which some C
    // libraries open but never read, counts as a file that cannot be
    // opened.
    if (input == nullptr || kind == kind_directory)
        say("Error: could not open %s\n", path);
    else
        say("Error: file %s is not a regular file.\n", path);
    return nullptr;
}

int64_t measure_input(FILE* input)
{
    if (!seek_to(input, 0, SEEK_END))
        return -1;
    int64_t end = tell_position(input);
    seek_to(input, 0, SEEK_SET);
    return end;
}
