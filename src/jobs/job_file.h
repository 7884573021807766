#pragma once
// The job list as a file: JSON with a format version, written whole so a
// crash leaves the last list or the new one. The window keeps its list in
// such a file; vexa-cli runs one.
#include "jobs/job.h"
#include "platform/error.h"

#include <string>
#include <vector>

namespace vexa::app {

inline constexpr int kJobFileVersion = 1;

// A file that cannot be taken as a job list: damaged, not a job list, or
// written by a newer version (Newer is then set). The message says which.
class TJobFileError : public Error {
public:
    TJobFileError(const std::string& message, bool newer) : Error(message), Newer(newer) {}
    bool Newer;
};

std::string JobListToJson(const std::vector<TJob>& jobs);
// Raises TJobFileError; every value is checked, so the jobs are sound.
std::vector<TJob> JobListFromJson(const std::string& text);

// Raises vexa::Error when the file cannot be written; the old file is then
// untouched.
void SaveJobList(const std::string& path, const std::vector<TJob>& jobs);
// Raises vexa::Error when the file cannot be read, TJobFileError when it is
// no job list this program reads; the messages name the file.
std::vector<TJob> LoadJobList(const std::string& path);

}  // namespace vexa::app
