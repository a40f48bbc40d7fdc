// The permission bits and modification time that both programs pass on:
// ferrow from its input to the archive, deferrow from the archive to each
// file it extracts whole, as other compressors do. The archive's bytes
// carry neither.
#ifndef RAVELIN_FILE_STAMP_H
#define RAVELIN_FILE_STAMP_H

#include <cstdint>

// Only a regular file has a stamp (known false otherwise, and on Windows,
// where a file keeps what a new file gets).
struct file_stamp {
    bool known = false;
    unsigned mode = 0;  // 0777 at most: no set-user-ID, set-group-ID, sticky
    int64_t seconds = 0;
    long nanoseconds = 0;
};

// The stamp of the file open on fd.
file_stamp stamp_of(int fd);

// Gives the file open on fd, written completely and flushed, the stamp:
// its permission bits (less the umask when less_umask) and its
// modification time to the nanosecond; the access time stays.
void give_stamp(int fd, const file_stamp& stamp, bool less_umask);

#endif  // RAVELIN_FILE_STAMP_H
