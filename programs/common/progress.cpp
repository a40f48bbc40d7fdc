/*
 * Lays out the progress line's fixed-width text and converts byte counts into marks, which the
 * caller draws.
 */
#include "programs/common/progress.h"

#include <cstring>

void format_name_field(const char* name, char field[name_field_size + 1])
{
    size_t length = std::strlen(name);
    std::memset(field, ' ', name_field_size);
    if (length <= 15) {
        std::memcpy(field, name, length);
    } else {
        // A 16-character name is cut too: column 16 stays the blank that memset put there.
        std::memcpy(field, name, 13);
        field[13] = '.';
        field[14] = '.';
    }
    field[16] = '[';
    field[name_field_size] = '\0';
}

void start_progress_line(FILE* out, const char* name)
{
    char field[name_field_size + 1];
    format_name_field(name, field);
    char dots[progress_marks_total + 1];
    std::memset(dots, '.', progress_marks_total);
    dots[progress_marks_total] = '\0';
    const char* const pieces[] = {field, dots, "]\r", field};
    for (const char* piece : pieces) {
        std::fputs(piece, out);
        std::fflush(out);
    }
}

uint32_t progress_target(uint32_t done, uint32_t total)
{
    if (total == 0)
        return 0;
    uint32_t percent;
    // The shift keeps the product within 32 bits: 50000000 of 100000000 becomes 195312 * 100 /
    // 390625, truncated to 49 percent and then to 24 marks.
    if (total > 16777215u)
        percent = ((done >> 8) * 100u) / (total >> 8);
    else
        percent = (done * 100u) / total;
    return percent / 2;
}
