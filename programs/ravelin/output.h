// Where ravelin's output goes: a temporary file beside the target, renamed
// over it once complete; a device or a FIFO written in place; or standard
// output. And the spool that stands in for an output that cannot seek.
#ifndef RAVELIN_PROGRAM_OUTPUT_H
#define RAVELIN_PROGRAM_OUTPUT_H

#include "programs/common/file_stamp.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct output_file {
    std::string target;     // the name the user sees
    std::string temporary;  // written, then renamed; empty when in place
    int fd = -1;
};

// Opens the output for target: refused (false, with the reason) when
// target exists and force is not given, or is a directory. An existing
// device or FIFO is written in place. A temporary is guarded: an
// interrupting signal removes it (programs/common/interrupt_guard.h).
bool open_output(const std::string& target, bool force, output_file* output,
                 std::string* reason);

// Gives the output the stamp (its mode less the umask when less_umask;
// without a stamp the mode a new file gets) and puts it in place. false
// with the reason, the temporary removed, when closing or renaming fails.
bool commit_output(output_file* output, const file_stamp& stamp,
                   bool less_umask, std::string* reason);

// Closes the output and removes the temporary: the target is as it was.
void discard_output(output_file* output);

// True when the archive can be patched in place on fd: a regular file,
// at a position that can be taken, not opened for appending.
bool can_patch(int fd);

// An unlinked temporary file under $TMPDIR (else /tmp), open for reading
// and writing: -1 with the reason when none can be made.
int open_spool(std::string* reason);

// Copies everything from in_fd (from its start) to out_fd; false with
// the reason.
bool copy_spool(int in_fd, int out_fd, std::string* reason);

// Writes all length bytes to fd, going on after short writes and
// interruptions: false with errno on a failure.
bool write_all(int fd, const uint8_t* data, size_t length);

// Both paths name one existing file (a hard or symbolic link included).
bool same_file(int fd, const std::string& path);

#endif  // RAVELIN_PROGRAM_OUTPUT_H
