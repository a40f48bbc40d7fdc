// Where the archive is written: a temporary file beside the output, renamed
// over it once the archive is complete, so that a failed or interrupted
// run leaves any earlier output as it was.
#ifndef RAVELIN_OUTPUT_FILE_H
#define RAVELIN_OUTPUT_FILE_H

#include <cstdio>
#include <string>

#include "programs/common/file_stamp.h"

struct archive_output {
    FILE* file = nullptr;   // receives the archive
    std::string target;     // the file that the archive replaces or creates
    std::string temporary;  // the file written; empty when written in place
    bool replaces = false;  // target exists as a regular file
    bool planted_link = false;  // refused: another user's link in a shared
                                // directory
    file_stamp stamp;       // given to the archive once it is complete,
                            // unless it is written in place (a device)
};

// Opens the stream that the archive of output_path is written to; false
// (with nothing created) when it cannot be created or opened.
bool open_archive_output(const char* output_path, archive_output* output);

// Flushes and closes the stream and puts the archive in its place; false,
// with the temporary file removed, when a write, the flush, the close or
// the rename failed.
bool commit_archive_output(archive_output* output);

// Closes the stream and removes the temporary file: the output is as it
// was before the run.
void discard_archive_output(archive_output* output);

#endif  // RAVELIN_OUTPUT_FILE_H
