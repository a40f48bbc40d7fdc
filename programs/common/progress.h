// The progress line that both programs draw while a file passes: the
// file's name in a field of 17 columns, then a bar of 50 marks.
#ifndef RAVELIN_PROGRAMS_PROGRESS_H
#define RAVELIN_PROGRAMS_PROGRESS_H

#include <cstdint>
#include <cstdio>

// The progress line's name field: the name padded to 16 columns, or its
// first 13 characters, ".." and a space when it has 16 or more; then '['.
constexpr int name_field_size = 17;
constexpr int progress_marks_total = 50;  // columns of the bar
void format_name_field(const char* name, char field[name_field_size + 1]);

// Starts the progress line on out: the name field, 50 dots and "]\r",
// then the name field again so that the cursor stands on the first dot.
// Flushed after each piece, so that the bar shows as it moves.
void start_progress_line(FILE* out, const char* name);

// Marks (0 to 50 for done <= total) that stand for done of total bytes:
// 2 percent a mark in unsigned 32-bit arithmetic, both operands shifted
// right by 8 when total exceeds 16777215. A total of 0 gives 0 marks.
uint32_t progress_target(uint32_t done, uint32_t total);

#endif  // RAVELIN_PROGRAMS_PROGRESS_H
