#pragma once
// A batch beyond one run: the inputs a command line names (folders expanded),
// the share of them one of several runs takes, and the figures a scheduler's
// log keeps of a run.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::cli {

struct TInput {
    std::string path;
    bool fromFolder = false;  // found in a folder: left out quietly when it is no media
};

// Files stay as given; a folder becomes its files in name order (byte order),
// and with recursive its sub-folders' files too, each in its place by name.
// The temporary files of outputs being written are no inputs.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& paths, bool recursive);

// Deletes the temporary files in folder that runs of this host left when
// they were killed (their process is gone); those of other hosts may still
// be written. The number deleted.
int RemoveStaleTemporaries(const std::string& folder);

// Share index of count, from 1.
struct TShard {
    int index = 1;
    int count = 1;
    std::string Text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

using TEnvironment = std::function<const char*(const char* name)>;

// "I/N", or "auto": a Slurm job array's task (SLURM_ARRAY_TASK_ID counted
// from SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP, of
// SLURM_ARRAY_TASK_COUNT) or an indexed Job's JOB_COMPLETION_INDEX (from 0)
// of VEXA_SHARD_COUNT. countGiven (0: none) decides over the environment's
// count. Raises UsageError.
TShard ParseShard(const std::string& text, int countGiven, const TEnvironment& env);

// Sorts the items by name (stably) and keeps every count-th from the
// index-th on: the shards of one list take each item exactly once.
template <typename T, typename TName>
void KeepShard(std::vector<T>& items, const TShard& shard, TName name)
{
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return name(a) < name(b); });
    std::vector<T> kept;
    for (size_t i = static_cast<size_t>(shard.index - 1); i < items.size(); i += static_cast<size_t>(shard.count))
        kept.push_back(std::move(items[i]));
    items = std::move(kept);
}

// What a run did, for its last line.
struct TRunTotals {
    int jobs = 0, finished = 0, present = 0, failed = 0, stopped = 0, skipped = 0;
    int64_t inputBytes = 0, outputBytes = 0;  // of the jobs finished
    double wallSeconds = 0, cpuSeconds = 0;
};

// User and system time of this process so far, seconds.
double ProcessCpuSeconds();

}  // namespace vexa::cli
