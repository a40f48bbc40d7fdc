#include "programs/ferrow/output_file.h"

#include "programs/ferrow/platform.h"

bool open_archive_output(const char* output_path, archive_output* output)
{
    // Writing through a symbolic link reaches the file it points to, but
    // not through a link that another user planted in a shared directory:
    // it could point at any file or device of the caller's.
    std::string target;
    if (!follow_links(output_path, &target)) {
        output->planted_link = true;
        return false;
    }
    output_kind kind = kind_of_path(output_path);
    if (kind == output_other) {
        // A device, a FIFO or a terminal cannot be replaced by a rename,
        // which would put a regular file in its place (ferrow big /dev/null
        // must leave /dev/null a device): it is written in place.
        output->target = output_path;
        output->file = std::fopen(output_path, "wb");
        return output->file != nullptr;
    }
    // Through a symbolic link the file it points to is replaced, the link
    // stays. An existing output that may not be written is refused, as
    // opening it for writing would be, although the rename could replace
    // it.
    output->target = target;
    output->replaces = kind == output_regular;
    if (output->replaces && !may_write(output->target.c_str()))
        return false;
    output->file = create_temporary(output->target, &output->temporary);
    if (output->file == nullptr)
        return false;
    set_permissions(output->file,
                    output->replaces ? output->target.c_str() : nullptr);
    return true;
}

bool commit_archive_output(archive_output* output)
{
    bool written = std::ferror(output->file) == 0 &&
                   std::fflush(output->file) == 0;
    // A crash after the rename but before the new data reach the disk
    // could leave an empty file where the earlier output was; the data go
    // to the disk first when there is an earlier output to lose.
    if (written && output->replaces)
        written = sync_to_disk(output->file);
    if (written && !output->temporary.empty())
        give_stamp(fileno(output->file), output->stamp, false);
    bool closed = std::fclose(output->file) == 0;
    output->file = nullptr;
    if (output->temporary.empty())
        return written && closed;
    if (written && closed &&
        rename_temporary(output->temporary, output->target))
        return true;
    remove_temporary(output->temporary);
    return false;
}

void discard_archive_output(archive_output* output)
{
    std::fclose(output->file);
    output->file = nullptr;
    if (!output->temporary.empty())
        remove_temporary(output->temporary);
}
