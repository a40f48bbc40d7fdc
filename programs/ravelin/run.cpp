// The run over the command line's files: each one's input, output and
// messages, and the exit status of them all.
#include "programs/common/file_stamp.h"
#include "programs/ravelin/console.h"
#include "programs/common/interrupt_guard.h"
#include "programs/ravelin/jobs.h"
#include "programs/ravelin/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char suffix[] = ".frw";
// Less the terminating zero: 4.
constexpr size_t suffix_length = sizeof suffix - 1;

// The name before the suffix must not be empty: ".frw" and "dir/.frw" are refused, since cutting
// them would leave "" and "dir/" as output names. The size test comes first and keeps the last
// index from going below 0.
bool has_suffix(const std::string& path)
{
    return path.size() > suffix_length &&
           path.compare(path.size() - suffix_length, suffix_length, suffix) ==
               0 &&
           path[path.size() - suffix_length - 1] != '/';
}

// The stored name: the input's last path component.
std::string last_component(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty whole counts as 100 percent, which avoids dividing by zero.
double ratio_percent(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 100.0
                      : 100.0 * static_cast<double>(part) /
                            static_cast<double>(whole);
}

double speed_mib(uint64_t bytes, uint64_t started_ms)
{
    uint64_t elapsed = now_ms() - started_ms;
    // A job that ends within the same millisecond counts as 1 ms, so the division is defined. 10
    // MiB in 500 ms gives 20 MiB/s.
    if (elapsed == 0)
        elapsed = 1;
    return static_cast<double>(bytes) * 1000.0 /
           static_cast<double>(elapsed) / (1024.0 * 1024.0);
}

// The size left to read on a regular file from where it stands, or -1: a
// stream of unknown size.
int64_t measured_size(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    // Standard input may be a file that another command has already read in part: at position 40
    // of 100 bytes, 60 are left. A position past the end gives -1 rather than a negative size.
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0 || here > status.st_size)
        return -1;
    return static_cast<int64_t>(status.st_size - here);
}

// A pipe on the input is widened to 1 MiB where the system allows: the
// reader reads ahead, and decodes on several threads, only as far as the
// pipe already holds, and a pipe of 64 KiB (the default) makes its writer
// wait every 64 KiB. A refusal changes nothing.
void widen_pipe(int fd)
{
#ifdef F_SETPIPE_SZ
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
        (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

// The state of one run. do_path sorts each path into walk, which calls do_path again for every
// entry, or do_input, which does the work and ends in summarize or list_row. A failed file is
// reported and marked by fail, and the loop goes on with the next one. settings is held by
// reference and has to outlive the runner.
struct runner {
    const ravelin_settings& settings;
    int status = exit_success;
    bool header_listed = false;
    uint64_t listed_files = 0, listed_in = 0, listed_out = 0;

    // Nothing sets status back to success, so one failed file decides the exit status of the whole
    // run.
    void fail() { status = exit_failure; }

    // The archive of in_fd onto out_fd; through a spool when out_fd
    // cannot be patched and the size is not known.
    bool compress_onto(int in_fd, int out_fd, const std::string& name,
                       progress_meter* meter, job_result* result)
    {
        compress_job job;
        job.level = settings.level;
        job.threads = settings.threads;
        job.name = name;
        int64_t size = measured_size(in_fd);
        if (size >= 0 || can_patch(out_fd))
            return compress_descriptor(in_fd, size, out_fd, job, meter,
                                       result);
        std::string reason;
        int spool = open_spool(&reason);
        if (spool < 0) {
            *result = job_result();
            result->reason = reason;
            return false;
        }
        // The size is passed as -1, which asks for an output that can seek; the spool is one.
        // out_fd gets its first byte only after the whole input has been compressed, so a failure
        // before that writes nothing to it.
        bool ok = compress_descriptor(in_fd, -1, spool, job, meter, result);
        if (ok && !copy_spool(spool, out_fd, &result->reason))
            ok = false;
        close(spool);
        return ok;
    }

    // Ratio and speed are reckoned on the uncompressed side in both directions, so they compare:
    // 1000 bytes packed into 250 show 25.00% when compressing and when decompressing. In test mode
    // do_input passes "OK" in the place of the target.
    void summarize(const std::string& label, const job_result& result,
                   const progress_meter& meter, const std::string& target)
    {
        bool packing = settings.mode == mode_compress;
        uint64_t plain = packing ? result.bytes_in : result.bytes_out;
        uint64_t packed = packing ? result.bytes_out : result.bytes_in;
        report_summary("%s: %s -> %s (%.2f%%), %.1f MiB/s%s%s",
                       label.c_str(), human_size(result.bytes_in).c_str(),
                       human_size(result.bytes_out).c_str(),
                       ratio_percent(packed, plain),
                       speed_mib(plain, meter.started_ms),
                       target.empty() ? "" : ", ", target.c_str());
    }

    // One input open on in_fd (path "-": standard input), done to its end.
    void do_input(int in_fd, const std::string& path)
    {
        bool from_stdin = path == "-";
        std::string label = from_stdin ? "stdin" : path;
        std::string name = from_stdin ? "stdin" : last_component(path);
        ravelin_mode mode = settings.mode;
        // Testing and listing write nothing: for them to_stdout is false, target stays empty and
        // out_fd stays -1, which the decompressor takes as "only test".
        bool writes = mode == mode_compress || mode == mode_decompress;
        bool to_stdout = writes && (settings.to_stdout ||
                                    (from_stdin && settings.output.empty()));
        if (mode != mode_compress && isatty(in_fd) == 1 && !settings.force) {
            report_error("%s: is a terminal; an archive is not read from "
                         "it (-f reads it)", label.c_str());
            return fail();
        }
        if (mode == mode_compress && to_stdout && isatty(STDOUT_FILENO) == 1 &&
            !settings.force) {
            report_error("%s: standard output is a terminal; an archive is "
                         "not written there (-c > FILE, or -f)",
                         label.c_str());
            return fail();
        }
        // From here on an empty target means that there is no output file to open, commit or
        // discard.
        std::string target;
        if (writes && !to_stdout) {
            // Compressing "a.txt" gives "a.txt.frw" and decompressing that gives "a.txt" again. -o
            // is taken first, so an archive with any other name can still be decompressed.
            if (!settings.output.empty())
                target = settings.output;
            else if (mode == mode_compress)
                target = path + suffix;
            else if (has_suffix(path))
                target = path.substr(0, path.size() - suffix_length);
            else {
                report_error("%s: unknown suffix (%s expected); name the "
                             "output with -o or -c -- ignored",
                             label.c_str(), suffix);
                return fail();
            }
            // Compared by file and not by name, so links are caught as well. It has to come before
            // the output is opened: with -f the commit would rename the result over the input.
            if (same_file(in_fd, target)) {
                report_error("%s: is the input file itself", target.c_str());
                return fail();
            }
        }
        output_file output;
        int out_fd = -1;
        std::string reason;
        if (to_stdout)
            out_fd = STDOUT_FILENO;
        else if (!target.empty()) {
            if (!open_output(target, settings.force, &output, &reason)) {
                report_error("%s: %s", target.c_str(), reason.c_str());
                return fail();
            }
            out_fd = output.fd;
        }
        widen_pipe(in_fd);
        progress_meter meter;
        start_meter(&meter, label, mode != mode_compress);
        job_result result;
        archive_summary summary;
        bool ok;
        if (mode == mode_compress) {
            ok = compress_onto(in_fd, out_fd, name, &meter, &result);
        } else {
            decompress_job job;
            job.threads = settings.threads;
            job.out_fd = out_fd;
            job.list = mode == mode_list;
            ok = decompress_descriptor(in_fd, job, &meter, &summary, &result);
        }
        // Taken off the terminal before any message, so that the two do not share a line.
        clear_meter(&meter);
        if (!ok) {
            if (!target.empty())
                discard_output(&output);
            report_error("%s: %s", label.c_str(), result.reason.c_str());
            return fail();
        }
        if (!target.empty()) {
            // Taken from the open descriptor, so it describes the file that was read even if its
            // name has since passed to another one.
            file_stamp stamp = stamp_of(in_fd);
            if (!commit_output(&output, stamp, mode == mode_decompress,
                               &reason)) {
                // commit_output has already removed the temporary, so there is nothing left to
                // discard.
                report_error("%s: %s", target.c_str(), reason.c_str());
                return fail();
            }
        }
        if (mode == mode_list)
            return list_row(label, summary, result);
        summarize(label, result, meter,
                  mode == mode_test ? std::string("OK") : target);
        // Reached only after a successful commit. Output to standard output and a test leave
        // target empty, so --rm keeps the source there. A removal that fails is a warning and
        // leaves the exit status alone.
        if (settings.remove_source && !from_stdin && !target.empty() &&
            unlink(path.c_str()) != 0)
            report_warning("%s: cannot remove: %s", path.c_str(),
                           std::strerror(errno));
    }

    void list_row(const std::string& label, const archive_summary& summary,
                  const job_result& result)
    {
        // Printed with the first archive that could be read; if none can, no header appears.
        if (!header_listed) {
            std::printf("%7s  %11s  %12s  %6s  %s\n", "Members", "Compressed",
                        "Uncompressed", "Ratio", "Name (stored name)");
            header_listed = true;
        }
        std::string name = label;
        std::string stem = last_component(label);
        if (has_suffix(stem))
            stem.resize(stem.size() - suffix_length);
        // The stored name is shown only when it differs from the one the file name suggests:
        // "a.txt.frw" holding "a.txt" prints plainly, "b.frw" holding "a.txt" prints as "b.frw
        // (a.txt)".
        if (summary.name != stem)
            name += " (" + summary.name + ")";
        // The inverse of the summary line's percentage: 1000 bytes stored in an archive of 250
        // give 4.000.
        double ratio = result.bytes_in == 0
                           ? 0.0
                           : static_cast<double>(summary.stored_bytes) /
                                 static_cast<double>(result.bytes_in);
        std::printf("%7u  %11s  %12s  %6.3f  %s\n", summary.members,
                    human_size(result.bytes_in).c_str(),
                    human_size(summary.stored_bytes).c_str(), ratio,
                    name.c_str());
        // Summed up for the totals row that run_ravelin prints.
        ++listed_files;
        listed_in += result.bytes_in;
        listed_out += summary.stored_bytes;
    }

    // from_walk separates paths found in a tree from those the user named. A named path is
    // followed through symbolic links and taken whatever its suffix, so "a.frw" can be compressed
    // into "a.frw.frw". A found one is examined with lstat, so links are passed over and a link to
    // a parent directory cannot make the walk circle.
    void do_path(const std::string& path, bool from_walk)
    {
        if (path == "-")
            return do_input(STDIN_FILENO, path);
        struct stat status;
        if ((from_walk ? lstat(path.c_str(), &status)
                       : stat(path.c_str(), &status)) != 0) {
            report_error("%s: %s", path.c_str(), std::strerror(errno));
            return fail();
        }
        if (S_ISDIR(status.st_mode)) {
            if (!settings.recursive) {
                report_error("%s: is a directory -- ignored (-r recurses)",
                             path.c_str());
                return fail();
            }
            return walk(path);
        }
        if (from_walk) {
            // In a tree, regular files alone; archives are decompressed
            // and not compressed again.
            if (!S_ISREG(status.st_mode))
                return;
            // Compressing skips names that have the suffix, the other modes skip names that lack
            // it. Neither is reported nor counts as a failure.
            if (has_suffix(path) != (settings.mode != mode_compress))
                return;
        }
        // O_NOCTTY keeps a terminal named as input from becoming the controlling terminal.
        int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
        if (fd < 0) {
            report_error("%s: %s", path.c_str(), std::strerror(errno));
            return fail();
        }
        do_input(fd, path);
        // Closed here because do_input returns from many places.
        close(fd);
    }

    // All names are read and the directory closed before the first is worked on. Outputs made
    // along the way are therefore not picked up as inputs, and a deep tree does not hold one open
    // directory per level.
    void walk(const std::string& directory)
    {
        DIR* dir = opendir(directory.c_str());
        if (dir == nullptr) {
            report_error("%s: %s", directory.c_str(), std::strerror(errno));
            return fail();
        }
        std::vector<std::string> names;
        while (struct dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 &&
                std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        // In name order: the same run gives the same messages.
        std::sort(names.begin(), names.end());
        std::string prefix = directory;
        // "dir" becomes "dir/", while "dir/" and "/" stay as they are.
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        for (const std::string& name : names)
            do_path(prefix + name, true);
    }
};

}  // namespace

int run_ravelin(const ravelin_settings& settings)
{
    // Set before anything can be reported; the signal handlers below likewise come before the
    // first output is opened.
    console_verbosity = settings.verbosity;
    // A signal removes the partial output and ends ravelin by itself, as
    // the shell and tar expect of a compressor; SIGXFSZ (a file size
    // limit) too.
    end_interrupts_by_signal();
    install_interrupt_handlers(true);
    if (settings.mode == mode_benchmark)
        return run_benchmark(settings);
    runner run{settings};
    // A copy, since settings is const and standard input may have to be added.
    std::vector<std::string> files = settings.files;
    if (files.empty())
        files.push_back("-");
    for (const std::string& path : files)
        run.do_path(path, false);
    // The ratio is taken over the sums and is not a mean of the rows: archives of 100 and 300
    // bytes holding 400 and 300 give 700 / 400 = 1.750, where the mean would be 2.5. A single
    // archive gets no totals row.
    if (settings.mode == mode_list && run.listed_files > 1)
        std::printf("%7s  %11s  %12s  %6.3f  %llu files\n", "",
                    human_size(run.listed_in).c_str(),
                    human_size(run.listed_out).c_str(),
                    run.listed_in == 0
                        ? 0.0
                        : static_cast<double>(run.listed_out) /
                              static_cast<double>(run.listed_in),
                    static_cast<unsigned long long>(run.listed_files));
    // Rows go through a buffer and the results of printf are not looked at, so a full disk or a
    // closed output may show only here.
    if (std::fflush(stdout) != 0)
        run.fail();
    return run.status;
}
