#include "lib/archive/chunks.h"

#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ravelin {

const uint8_t archive_signature[signature_size] = {0x89, 0x46, 0x52, 0x57,
                                                   0x0D, 0x0A, 0x1A, 0x0A};

bool has_archive_signature(FILE* file)
{
    uint8_t probe[signature_size];
    std::fseek(file, 0, SEEK_SET);
    size_t got = std::fread(probe, 1, signature_size, file);
    std::fseek(file, 0, SEEK_SET);  // also clears an end-of-file state
    return got == signature_size &&
           std::memcmp(probe, archive_signature, signature_size) == 0;
}

void encode_chunk_header(const chunk_header& header,
                         uint8_t out[chunk_header_size])
{
    store_le16(out + 0, header.chunk_id & 0xFFFF);
    store_le16(out + 2, header.chunk_options & 0xFFFF);
    store_le32(out + 4, header.payload_size);
    store_le32(out + 8, header.payload_checksum);
    store_le32(out + 12, header.chunk_extra);
}

chunk_header decode_chunk_header(const uint8_t in[chunk_header_size])
{
    chunk_header header;
    header.chunk_id = load_le16(in + 0);
    header.chunk_options = load_le16(in + 2);
    header.payload_size = load_le32(in + 4);
    header.payload_checksum = load_le32(in + 8);
    header.chunk_extra = load_le32(in + 12);
    return header;
}

void format_name_field(const char* name, char field[name_field_size + 1])
{
    size_t length = std::strlen(name);
    std::memset(field, ' ', name_field_size);
    if (length <= 15) {
        std::memcpy(field, name, length);
    } else {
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
    if (total > 16777215u)
        percent = ((done >> 8) * 100u) / (total >> 8);
    else
        percent = (done * 100u) / total;
    return percent / 2;
}

bool parse_thread_count(const char* text, uint32_t* threads)
{
    if (text == nullptr || *text == '\0')
        return false;
    uint32_t count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        count = count * 10 + static_cast<uint32_t>(*c - '0');
        if (count > most_thread_count)
            return false;
    }
    *threads = count;
    return true;
}

bool is_threads_option(const char* argument, const char** value)
{
    const char prefix[] = "--threads=";
    if (std::strncmp(argument, prefix, sizeof prefix - 1) != 0)
        return false;
    *value = argument + sizeof prefix - 1;
    return true;
}

bool reserve_file_space(int fd, uint64_t length, bool keep_size)
{
#if defined(__linux__)
    struct stat status;
    if (length == 0 || length > static_cast<uint64_t>(INT64_MAX) ||
        fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != 0 || lseek(fd, 0, SEEK_CUR) != 0)
        return false;
    // Past the file size limit the call would raise SIGXFSZ, although the
    // archive itself may fit below it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        length > limit.rlim_cur)
        return false;
    // Unless keep_size, the size grows to length at once (so that no write
    // extends it, which is what costs most); release_file_space cuts it
    // back to what was written.
    return fallocate(fd, keep_size ? FALLOC_FL_KEEP_SIZE : 0, 0,
                     static_cast<off_t>(length)) == 0;
#else
    (void)fd;
    (void)length;
    (void)keep_size;
    return false;
#endif
}

void release_file_space(int fd, uint64_t length)
{
#if defined(__linux__)
    if (length <= static_cast<uint64_t>(INT64_MAX))
        (void)ftruncate(fd, static_cast<off_t>(length));
#else
    (void)fd;
    (void)length;
#endif
}

uint64_t largest_archive_size(uint64_t file_size)
{
    uint64_t blocks = (file_size + block_size - 1) / block_size;
    return signature_size + largest_entry_chunk +
           blocks * (chunk_header_size + largest_block(block_size));
}

}  // namespace ravelin
