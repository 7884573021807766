/*
 * Drives one conversion through the same objects the application uses. The pickers are set to the
 * key's category and format, a job adder fills a job list from the input file, and run tasks built
 * from that list give the engine its one task, which then runs to the end on the calling thread.
 * The result's stage tells how far it got: it stays "set-up" for any stop before the engine runs,
 * becomes "run" when the engine throws or the task does not finish, and "ok" otherwise.
 */
#include "job_conversion.h"

#include "catalogue/catalogue.h"
#include "engine/component/engine.h"
#include "jobs/job_adder.h"
#include "jobs/job_records.h"

namespace vexa::test {

TJobConversion ConvertAsAUser(int key, const std::string& input, const std::string& folder, const TUserChoices& choices)
{
    TJobConversion result;
    result.stage = "set-up";
    TFFEngine engine;
    engine.SetTriggerEventInMainThread(false);
    app::THeadlessPickerHost host(folder, true);
    catalogue::TPresetPickers pickers(host);
    pickers.SetCategoryIndex(catalogue::KeyCategory(key));
    pickers.SetFormatIndex(catalogue::KeyFormat(key));
    // The test's picker choices come after the format is selected, so that selection cannot reset
    // them, and before the file is added, so the job is built with them.
    if (choices.pickers)
        choices.pickers(pickers);
    app::TJobList jobs;
    app::TJobAdder adder(engine, pickers, jobs);
    adder.ExtraOutputOptions = choices.options;
    if (!app::EnsureEngineLibraries(engine, result.message))
        return result;
    const app::TAddOutcome added = adder.AddFile(input);
    if (added.Kind != app::TAddOutcome::akAdded) {
        result.message = added.Message;
        return result;
    }
    const std::vector<app::TRunTask> tasks = app::BuildRunTasks(jobs, folder);
    // Only the first run task is used. Its output name is recorded before the run, so a "run"
    // failure still reports which file was meant.
    result.output = tasks[0].OutputFile;
    engine.ClearTasks();
    const int t = engine.AddTask(tasks[0].InputFile, &tasks[0].Input);
    if (t < 0 || !engine.SetOutputFile(t, tasks[0].OutputFile, &tasks[0].Output)) {
        result.message = engine.LastErrMsg();
        return result;
    }
    engine.Task(t)->SetStageMode(choices.stages);
    TTerminateInfo end;
    // Only task 0 is recorded, the one task this engine holds after the ClearTasks call above.
    engine.OnTerminate = [&](TCustomFFEngine*, const TTerminateInfo& info) {
        if (info.TaskIndex == 0)
            end = info;
    };
    if (choices.progress) {
        engine.SetProgressInterval(100);
        engine.OnProgress = [&](TCustomFFEngine*, TProgressInfo& info) { choices.progress(info); };
    }
    engine.Start(0);  // on this thread, to the end
    // Read while the task is still in the engine, before the ClearTasks call below.
    result.ranAsStages = engine.Task(t)->RanAsStages();
    engine.ClearTasks();
    // An exception and a task that did not finish both count as a "run" failure; the exception's
    // text is preferred when there is one.
    if (end.Exception || !end.Finished) {
        result.stage = "run";
        result.message = end.Exception ? end.ExceptionMsg : "the task did not finish";
        return result;
    }
    result.stage = "ok";
    return result;
}

}  // namespace vexa::test
