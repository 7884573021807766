#pragma once
// One conversion job as typed values: what it converts, how, where to, and
// how far its last run got. The job list shows it as text; the run builds
// the engine's records from it.
#include "catalogue/job_defaults.h"
#include "catalogue/option_lists.h"

#include <cstdint>
#include <string>

namespace vexa::app {

enum TJobRunState {
    rsNone,        // not converted in this session
    rsConverting,  // progress has come in
    rsFinished,
    rsFailed,  // its task could not be made
};

// What the last run reported of a job.
struct TJobProgress {
    TJobRunState State = rsNone;
    bool Reported = false;  // a progress event came since the job was added
    int64_t ReachedUs = 0;  // output time reached; -1 none yet
    int64_t TotalUs = -1;   // expected output length; -1 unknown
    int Fps = 0;            // the last speed above 0; 0 none yet
    int64_t WrittenBytes = 0;

    bool operator==(const TJobProgress&) const = default;
};

struct TJob {
    std::string InputFile;
    int64_t DurationUs = 0;  // of the input; 0 or less when the probe does not know
    int64_t InputBytes = 0;
    // The output's name in the output folder, with its extension.
    std::string OutputName;
    // The path reserved for the output when the job was added (renaming
    // moves it); the output record carries it.
    std::string OutputPath;
    // The job's check task in the engine, -1 when the engine holds none.
    int CheckTask = -1;

    // The format and the six pickers' positions it was given.
    int PresetKey = 0;
    catalogue::TOptionPositions Options{};
    catalogue::TEncoding Encoding;
    // What the job defaults give and no picker changes.
    std::string FileFormat;
    int AudioVolume = 256;
    std::string VideoFilters;
    // name=value lines of the engine's option vocabulary that decide over
    // everything above (a headless run's --option).
    std::string OptionLines;

    TJobProgress Progress;

    bool operator==(const TJob&) const = default;
};

}  // namespace vexa::app
