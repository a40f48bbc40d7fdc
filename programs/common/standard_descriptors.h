// Both programs open descriptors 0, 1 and 2 first thing, on the null
// device where they are closed: otherwise the first file a program opens
// would become standard output (or input, or error), and messages meant
// for the screen would go into an archive or an extracted file.
#ifndef RAVELIN_STANDARD_DESCRIPTORS_H
#define RAVELIN_STANDARD_DESCRIPTORS_H

// Opens the null device on each of descriptors 0 to 2 that is closed (on
// Windows, each whose handle the process was started without). When that
// cannot be done, the program cannot run safely: the process ends at once
// with the status -1, before anything is opened or written.
void open_standard_descriptors();

// True when descriptor fd (0, 1 or 2) was closed when the program started,
// so that it is the null device now: a job that reads or writes it (ferrow
// -c, deferrow -l) would take nothing or throw its output away, and fails.
bool standard_descriptor_was_closed(int fd);

#endif  // RAVELIN_STANDARD_DESCRIPTORS_H
