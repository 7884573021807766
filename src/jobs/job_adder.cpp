#include "jobs/job_adder.h"

#include "jobs/job_records.h"
#include "platform/paths.h"

namespace vexa::app {

bool EnsureEngineLibraries(TCustomFFEngine& engine, std::string& message)
{
    if (engine.AVLibLoaded() || engine.LoadAVLib(platform::LibraryFolder()))
        return true;
    message = engine.LastErrMsg();
    return false;
}

namespace {

// Duration and size, or why the probe refuses the file as media.
TProbedInput Probe(TAVProbe& probe, const std::string& file)
{
    TProbedInput probed;
    // A job reads its input three times (probe, check, conversion): a pipe
    // would give its data to the first and leave the others waiting.
    if (platform::IsPipeOrDevice(file)) {
        probed.Error = file + ": " + kPipeRefusal;
        return probed;
    }
    if (!probe.LoadFile(file)) {
        probed.Error = probe.LastErrMsg();
        return probed;
    }
    probed.Readable = true;
    probed.DurationUs = probe.GetFileStreamInfo().Duration;
    probed.Bytes = probe.FileSize();
    probe.CloseFile();
    return probed;
}

}  // namespace

TProbedInput ProbeInput(const std::string& file)
{
    TAVProbe probe;
    return Probe(probe, file);
}

TAddOutcome TJobAdder::AddFile(const std::string& file)
{
    if (jobs_.IsFull())
        return AddProbed(file, {});
    return AddProbed(file, Probe(engine_.AVProbe(), file));
}

TAddOutcome TJobAdder::AddProbed(const std::string& file, const TProbedInput& probed)
{
    TAddOutcome out;
    if (jobs_.IsFull()) {
        out.Kind = TAddOutcome::akFull;
        out.Message = "the job list is full (" + std::to_string(kSlotCount) + " jobs)";
        return out;
    }

    // 1. The probe told duration and size, or refused what is no media.
    if (!probed.Readable) {
        out.Message = probed.Error;
        out.Log.push_back("***File load error: " + out.Message);
        return out;
    }
    const int64_t duration = probed.DurationUs;
    const int64_t size = probed.Bytes;

    // 2-3. The check task opens the input.
    TInputOptions input;
    InitInputOptions(input);
    const int task = engine_.AddTask(file, &input);
    if (task < 0) {
        out.Kind = TAddOutcome::akStopped;
        out.Message = engine_.LastErrMsg();
        out.Log.push_back("***File open error: " + out.Message);
        return out;
    }

    // 4. The input's description goes to the log.
    out.Log.emplace_back();
    if (TAVProbe* taskProbe = engine_.TaskInputProbe(task, 0))
        out.Log.push_back(taskProbe->FileInfoText());

    // 5-6. The chosen format and the pickers' choices make the job.
    TJob job;
    try {
        job = MakeJob(pickers_, file, ExtraOutputOptions);
    } catch (const std::exception& e) {
        engine_.RemoveTask(task);
        out.Kind = TAddOutcome::akStopped;
        out.Message = e.what();
        out.Log.push_back("***Cannot do convert, error: " + out.Message);
        return out;
    }

    // 7. Setting up the output creates the output file.
    const TOutputOptions output = OutputRecord(job);
    if (!engine_.SetOutputFile(task, job.OutputPath, &output)) {
        out.Kind = TAddOutcome::akStopped;
        out.Message = engine_.LastErrMsg();
        engine_.RemoveTask(task);
        out.Log.push_back("***Cannot do convert, error: " + out.Message);
        return out;
    }

    // 8-10. The job joins the list.
    job.DurationUs = duration;
    job.InputBytes = size;
    job.CheckTask = task;
    if (!append_(std::move(job))) {
        engine_.RemoveTask(task);
        out.Kind = TAddOutcome::akFull;
        out.Message = "the job list is full (" + std::to_string(kSlotCount) + " jobs)";
        return out;
    }
    out.Kind = TAddOutcome::akAdded;
    out.Row = jobs_.Count() - 1;
    out.Log.push_back("***Can do convert.");
    return out;
}

}  // namespace vexa::app
