#pragma once
// Between jobs and the engine: the job a file becomes with the pickers'
// format and choices, the records a job's task gets, and what the run's
// events change in a job.
#include "catalogue/preset_pickers.h"
#include "engine/records.h"
#include "jobs/job_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexa::app {

// The job a file becomes: the pickers' format loaded into their job
// defaults for this input (with a free output path in the host's folder),
// their six choices taken, and the result stamped into a job. The option
// lines go with it and decide over the rest. Raises vexa::Error for a
// picker entry the rules refuse or a format without a preset.
TJob MakeJob(catalogue::TPresetPickers& pickers, const std::string& inputFile, const std::string& optionLines = {});

// What of a job the pickers show and change while it is selected.
catalogue::TSelectedJob PickerView(const TJob& job);
void TakePickerView(TJob& job, const catalogue::TSelectedJob& view);

// The records a job's task is made of, for the check task of adding and
// for the run alike.
TInputOptions InputRecord(const TJob& job);
TOutputOptions OutputRecord(const TJob& job);

struct TRunTask {
    int Row = 0;  // the job's position in the list
    std::string InputFile;
    TInputOptions Input;
    std::string OutputFile;  // folder + "/" + the output name
    TOutputOptions Output;
};

// One task per job still to convert, in list order. A finished job has none:
// its output is done, and a new task would truncate it before writing it
// again (or, stopped, leave it destroyed).
bool NeedsRun(const TJob& job);
std::vector<TRunTask> BuildRunTasks(const TJobList& jobs, std::string_view outputFolder);

// A progress event of the job's task; an end of it, which shows it done
// when it finished and leaves its last progress otherwise.
void TakeProgress(TJob& job, const TProgressInfo& info);
void TakeEnd(TJob& job, bool finished);

}  // namespace vexa::app
