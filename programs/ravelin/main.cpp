// ravelin: ferrow's archives with the command line of lz4, zstd and gzip.
#include "programs/common/standard_descriptors.h"
#include "programs/ravelin/jobs.h"

int main(int argc, char** argv)
{
    open_standard_descriptors();
    ravelin_settings settings;
    int status = parse_command_line(argc, argv, &settings);
    if (status >= 0)
        return status;
    return run_ravelin(settings);
}
