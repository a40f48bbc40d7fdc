// The calls of ferrow that differ between Windows and POSIX systems, each
// with the same behaviour on both.
#ifndef RAVELIN_PROGRAMS_FERROW_PLATFORM_H
#define RAVELIN_PROGRAMS_FERROW_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

// Opens path for binary reading without waiting: a FIFO that has no
// writer yet opens at once (and is then refused as no regular file).
FILE* open_for_reading(const char* path);

enum file_kind { kind_regular, kind_directory, kind_other };

// What the open stream reads: a regular file, a directory, or anything
// else (a pipe, a FIFO, a device, a terminal, a socket).
file_kind kind_of_stream(FILE* file);

// What path names now, following links: nothing (or nothing that can be
// looked at), a regular file, or anything else.
enum output_kind { output_absent, output_regular, output_other };
output_kind kind_of_path(const std::string& path);

// True when the stream is a terminal (a console on Windows).
bool is_terminal(FILE* file);

// Puts standard input or output in binary mode (a no-op on POSIX), so
// that an archive passes through them byte for byte.
void use_binary_mode(FILE* file);

// True when every write to the stream lands at the file's end, wherever
// it seeks to (opened for appending, as >> does). False on Windows.
bool writes_append(FILE* file);

// Cuts the file open on the stream off at length bytes; nothing when it
// cannot be cut (it is no regular file).
void cut_stream(FILE* file, int64_t length);

// Seeks with a 64-bit offset; false when the stream cannot seek.
bool seek_to(FILE* file, int64_t offset, int origin);

// The position as a 64-bit count, or -1 when it cannot be taken.
int64_t tell_position(FILE* file);

// Moves the descriptor of an input stream to where the stream stands, for
// reads from the descriptor itself: what the stream read ahead into its
// buffer is read again. A stream that cannot tell its position (a pipe
// that was never read through it) is left as it is.
void align_descriptor(FILE* file);

// True when both paths exist and name one file, however they are spelled
// (hard links and symbolic links included).
bool names_same_file(const char* first_path, const char* second_path);

// True when the open stream reads the file that path names.
bool stream_is_file(FILE* file, const char* path);

// True when both open streams are on one regular (disk) file.
bool streams_share_file(FILE* first, FILE* second);

// True when path names the file that standard output writes to, unless
// that is the null device, which keeps nothing the progress line could
// spoil. Only disk files are told apart on Windows.
bool names_standard_output(const char* path);

// The file that writing to path reaches, in *target: path with symbolic
// links in its last component followed, also one that points nowhere yet.
// A link is followed only where the kernel's protected_symlinks rule would
// follow it: the link is the caller's or its directory owner's, or its
// directory is not both sticky and world-writable (/tmp); false, with
// nothing followed, for one planted there by another user. Unchanged on
// Windows.
bool follow_links(const char* path, std::string* target);

// True when the process may write to the existing file path.
bool may_write(const char* path);

// Creates a new file beside target (in its directory, so that a rename
// moves it over target within one file system) under a name of the form
// .<name of target>.XXXXXX, exclusively, open for binary writing; its name
// goes to *temporary. Until rename_temporary or remove_temporary, an
// interrupting signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ; on
// Windows SIGINT, SIGTERM, SIGBREAK) removes the file and ends the process
// with -1. nullptr when no such file can be created. On POSIX systems the
// directory is held open and the file is renamed and removed through it,
// so that a directory renamed during the run keeps no temporary file.
FILE* create_temporary(const std::string& target, std::string* temporary);

// Gives the open temporary file the permission bits that a newly created
// file gets (0666 less the umask), or, when replaced names an existing
// file, that file's permission bits. Its owner stays the caller: the
// replaced file's owner never gets an archive that the caller made.
void set_permissions(FILE* temporary, const char* replaced);

// Writes the open file's data through to the disk; false on failure.
bool sync_to_disk(FILE* file);

// Renames the closed temporary file over target, replacing any file of that
// name, and stops guarding it; false (still guarded) when that fails.
bool rename_temporary(const std::string& temporary, const std::string& target);

// Removes the closed temporary file and stops guarding it.
void remove_temporary(const std::string& temporary);

// Milliseconds of a steady clock as a wrapping 32-bit count; differences
// are taken modulo 2^32.
uint32_t read_tick_count();

// Raises the process to high scheduling priority; a refusal (no privilege)
// is ignored.
void raise_priority();

#endif  // RAVELIN_PROGRAMS_FERROW_PLATFORM_H
