/*
 * Prepares a batch run's inputs and shard. Given paths expand into files, and folders are listed
 * in name order, optionally recursively, skipping links to folders and temporary outputs.
 * RemoveStaleTemporaries deletes temporary outputs left in a folder by processes of this host that
 * no longer exist. ParseShard reads "I/N", or with "auto" reads the index and count from Slurm
 * array variables or from JOB_COMPLETION_INDEX. ProcessCpuSeconds reports the process's CPU time.
 */
#include "cli/batch.h"

#include "cli/cli.h"
#include "platform/paths.h"

#include <cerrno>
#include <csignal>

#include <filesystem>
#include <sys/resource.h>
#include <system_error>

namespace vexa::cli {

namespace fs = std::filesystem;

namespace {

// ".<output name>.<host>-<pid>-<n>.part", as the engine names them.
bool IsTemporaryOutput(const std::string& name)
{
    // The shortest name that passes is seven characters, as in ".x.part".
    return name.size() > 6 && name[0] == '.' && name.ends_with(".part");
}

void AddFolder(const fs::path& folder, bool recursive, std::vector<TInput>& out)
{
    // An error opening or advancing the listing ends it quietly, keeping the entries already read.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(*it);
    // Sorting by file name gives the same order however the file system returns entries, so
    // repeated runs see the inputs in one order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
    for (const fs::directory_entry& e : entries) {
        // If a status query fails it returns false, so the entry is neither entered as a folder
        // nor added as a file.
        std::error_code kind;
        // A link to a folder is not followed: it may lead back up.
        if (e.is_directory(kind) && !e.is_symlink(kind)) {
            if (recursive)
                AddFolder(e.path(), true, out);
        } else if (e.is_regular_file(kind) && !IsTemporaryOutput(e.path().filename().native())) {
            // Files found in a folder are marked true, while paths given directly are marked false
            // in ExpandInputs.
            out.push_back({e.path().native(), true});
        }
    }
}

// Accepts only a whole decimal from lo up to 1000000000, so "7" passes while "", "7x", a missing
// variable or an out-of-range value all raise UsageError naming the variable. Checking errno
// catches strtol overflow.
int Whole(const char* text, const char* what, int lo)
{
    char* end = nullptr;
    errno = 0;
    const long v = text ? std::strtol(text, &end, 10) : 0;
    if (!text || !*text || *end || errno || v < lo || v > 1000000000)
        throw UsageError{std::string("--shard auto: ") + what + " is '" + (text ? text : "") +
                         "', not a whole number from " + std::to_string(lo)};
    return static_cast<int>(v);
}

// The process that wrote a temporary file of this host, or 0.
pid_t WriterOnThisHost(const std::string& name, const std::string& host)
{
    if (!IsTemporaryOutput(name))
        return 0;
    // For example, ".clip.mp4.node1-4242-3.part" with host "node1" leaves
    // ".clip.mp4.node1-4242-3". The last '-' marks the serial, the one before it marks the pid,
    // and the text before that must end in ".node1", which gives pid 4242.
    const std::string rest = name.substr(0, name.size() - 5);  // without ".part"
    const size_t serial = rest.rfind('-');
    const size_t pid = serial == std::string::npos ? std::string::npos : rest.rfind('-', serial - 1);
    if (pid == std::string::npos || pid == 0 || !rest.substr(0, pid).ends_with("." + host))
        return 0;
    const std::string digits = rest.substr(pid + 1, serial - pid - 1);
    // Allowing at most nine digits keeps stol within range and the value within pid_t.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return 0;
    return static_cast<pid_t>(std::stol(digits));
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder)
{
    const std::string host = platform::HostName();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = WriterOnThisHost(it->path().filename().native(), host);
        // Signal 0 only probes the pid. The file is removed only when the probe fails with ESRCH,
        // meaning no such process. EPERM means the process exists under another user, so its file
        // is kept. Only successful removals are counted.
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH && fs::remove(it->path(), ec))
            ++removed;
    }
    return removed;
}

std::vector<TInput> ExpandInputs(const std::vector<std::string>& paths, bool recursive)
{
    // Paths keep their given order. A path that is not a folder, including one that does not
    // exist, is passed through unchecked.
    std::vector<TInput> out;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            AddFolder(path, recursive, out);
        else
            out.push_back({path, false});
    }
    return out;
}

TShard ParseShard(const std::string& text, int countGiven, const TEnvironment& env)
{
    TShard s;
    if (text == "auto") {
        if (const char* id = env("SLURM_ARRAY_TASK_ID")) {
            const int first =
                env("SLURM_ARRAY_TASK_MIN") ? Whole(env("SLURM_ARRAY_TASK_MIN"), "SLURM_ARRAY_TASK_MIN", 0) : 0;
            const int step =
                env("SLURM_ARRAY_TASK_STEP") ? Whole(env("SLURM_ARRAY_TASK_STEP"), "SLURM_ARRAY_TASK_STEP", 1) : 1;
            const int task = Whole(id, "SLURM_ARRAY_TASK_ID", 0);
            if (task < first || (task - first) % step != 0)
                throw UsageError{"--shard auto: SLURM_ARRAY_TASK_ID " + std::to_string(task) +
                                 " is not a task of the array"};
            // Array tasks run from MIN in steps of STEP, and their positions are made 1-based. For
            // example, MIN 0, STEP 2 and ID 4 give shard 3. A task ID off the step grid is
            // refused.
            s.index = (task - first) / step + 1;
            // An explicit count from --shard-count wins. Otherwise SLURM_ARRAY_TASK_COUNT is
            // required, and Whole raises an error if it is unset.
            s.count = countGiven > 0 ? countGiven : Whole(env("SLURM_ARRAY_TASK_COUNT"), "SLURM_ARRAY_TASK_COUNT", 1);
        } else if (const char* index = env("JOB_COMPLETION_INDEX")) {
            // JOB_COMPLETION_INDEX is 0-based, so adding 1 gives the same 1-based index as I/N.
            s.index = Whole(index, "JOB_COMPLETION_INDEX", 0) + 1;
            if (countGiven > 0)
                s.count = countGiven;
            else if (env("VEXA_SHARD_COUNT"))
                s.count = Whole(env("VEXA_SHARD_COUNT"), "VEXA_SHARD_COUNT", 1);
            else
                throw UsageError{"--shard auto: JOB_COMPLETION_INDEX needs the number of shards: set "
                                 "VEXA_SHARD_COUNT or give --shard-count"};
        } else {
            throw UsageError{"--shard auto: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set"};
        }
    } else {
        const size_t slash = text.find('/');
        if (slash == std::string::npos)
            throw UsageError{"--shard takes I/N (1 <= I <= N) or auto"};
        // N is parsed first so that it can be passed as the upper bound for I.
        s.count = ParseInt(text.substr(slash + 1), "--shard's N", 1, 1000000000);
        s.index = ParseInt(text.substr(0, slash), "--shard's I", 1, s.count);
        if (countGiven > 0 && countGiven != s.count)
            throw UsageError{"--shard-count differs from --shard's N"};
        // Returns early, so the check that the index does not exceed the count below applies only
        // to the auto forms.
        return s;
    }
    if (s.index > s.count)
        throw UsageError{"--shard auto: shard " + std::to_string(s.index) + " of only " + std::to_string(s.count)};
    return s;
}

double ProcessCpuSeconds()
{
    // Zero-initialized, so if getrusage fails the result is 0. Its return value is not checked.
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Adds user and system time. Microseconds are summed before dividing, so a sum above one
    // million still counts correctly, as in 1.5 s + 0.7 s = 2.2 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace vexa::cli
