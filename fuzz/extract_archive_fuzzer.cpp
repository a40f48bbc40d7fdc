// Arbitrary bytes as an archive, extracted into a scratch working directory.
// The extractor may refuse the archive, skip files or give up on them, but
// it must not crash, leak a stream, create anything but plain files in its
// working directory, or change a file that exists: neither the archive
// (kept in a directory of its own) nor the sentinel file that sits in the
// working directory under a name the seed archives also store.
#include "programs/deferrow/extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

const char sentinel_name[] = "existing";
const char sentinel_text[] = "a file that no archive may change\n";

std::string root_dir;      // holds in/ and work/, nothing else
std::string archive_dir;   // holds the archive, nothing else
std::string archive_path;
std::string work_dir;      // the extractor's working directory

void fail(const char* what)
{
    std::fprintf(stderr, "extract_archive_fuzzer: %s\n", what);
    std::abort();
}

std::set<std::string> list_dir(const std::string& path)
{
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        fail("cannot list a scratch directory");
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(dir);
    return names;
}

size_t count_open_descriptors()
{
    return list_dir("/proc/self/fd").size();
}

void write_whole(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size)
        fail("cannot write a scratch file");
    std::fclose(file);
}

bool file_holds(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bool same = true;
    uint8_t buffer[4096];
    size_t offset = 0;
    for (size_t got; same && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;
         offset += got)
        same = offset + got <= size &&
               std::memcmp(buffer, static_cast<const uint8_t*>(data) + offset,
                           got) == 0;
    std::fclose(file);
    return same && offset == size;
}

void remove_scratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_dir, ignored);
}

// Checks the scratch tree after a run and removes what the run created.
void check_and_clean(const uint8_t* archive, size_t size)
{
    if (list_dir(root_dir) != std::set<std::string>{"in", "work"} ||
        list_dir(archive_dir) != std::set<std::string>{"archive"})
        fail("a file appeared outside the working directory");
    if (!file_holds(archive_path, archive, size))
        fail("the archive was changed");
    if (!file_holds(work_dir + "/" + sentinel_name, sentinel_text,
                    sizeof sentinel_text - 1))
        fail("an existing file was changed");
    for (const std::string& name : list_dir(work_dir)) {
        std::string path = work_dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("something other than a plain file was created");
        if (name != sentinel_name && unlink(path.c_str()) != 0)
            fail("cannot remove an extracted file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") +
                          "/extract-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot create the scratch directory");
    root_dir = pattern;
    archive_dir = root_dir + "/in";
    archive_path = archive_dir + "/archive";
    work_dir = root_dir + "/work";
    if (mkdir(archive_dir.c_str(), 0700) != 0 ||
        mkdir(work_dir.c_str(), 0700) != 0)
        fail("cannot create the scratch directories");
    write_whole(archive_path, "", 0);
    write_whole(work_dir + "/" + sentinel_name, sentinel_text,
                sizeof sentinel_text - 1);
    if (chdir(work_dir.c_str()) != 0)
        fail("cannot enter the working directory");
    std::atexit(remove_scratch);
    // The extractor reports progress on standard output; libFuzzer speaks on
    // standard error.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        fail("cannot silence standard output");
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_whole(archive_path, data, size);
    size_t descriptors = count_open_descriptors();
    // Odd sizes on three threads, even ones on the calling thread alone:
    // both ways of reading meet every kind of damage.
    extract_options options;
    options.threads = size % 2 == 1 ? 3 : 1;
    extract_archive(archive_path.c_str(), options);
    std::fflush(stdout);
    if (count_open_descriptors() != descriptors)
        fail("a stream was left open");
    check_and_clean(data, size);
    return 0;
}
