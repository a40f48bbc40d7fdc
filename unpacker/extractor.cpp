#include "unpacker/unpacker.h"

int extract_archive(const char* archive_path)
{
    (void)archive_path;
    return -1;
}
