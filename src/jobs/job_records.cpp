#include "jobs/job_records.h"

#include "catalogue/option_lists.h"
#include "engine/component/engine.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace vexa::app {

using namespace catalogue;

namespace {

constexpr std::string_view kX264 = "libx264";
constexpr std::string_view kX264Preset = "libx264-default";

// The catalogue names the disc targets and norms in the engine's order.
static_assert(ttIgnore == static_cast<int>(dtNone) && ttVCD == static_cast<int>(dtVCD) &&
              ttSVCD == static_cast<int>(dtSVCD) && ttDVD == static_cast<int>(dtDVD));
static_assert(ntAuto == static_cast<int>(dnAuto) && ntPAL == static_cast<int>(dnPAL) &&
              ntNTSC == static_cast<int>(dnNTSC));

}  // namespace

TJob MakeJob(TPresetPickers& pickers, const std::string& inputFile, const std::string& optionLines)
{
    pickers.Defaults().Video_AddFileName = inputFile;
    if (!pickers.ApplyPreset())
        RaiseFmt("Format %d has no preset", pickers.CurrentKey());
    pickers.TakeOptionPickers();
    const TJobDefaults& d = pickers.Defaults();
    TJob job;
    job.InputFile = inputFile;
    job.OutputPath = d.Video_OutPutFileName;
    job.OutputName = platform::ExtractFileName(job.OutputPath);
    job.PresetKey = pickers.CurrentKey();
    job.Options = pickers.OptionPositions();
    job.Encoding = d.Encoding;
    // The output name carries the extension of a new job, and the video
    // rate's none marker is not taken from the defaults; a format chosen
    // for the job later gives it both.
    job.Encoding.FileExt.clear();
    if (job.Encoding.VideoBitrate == kRateNone)
        job.Encoding.VideoBitrate = kRateUnset;
    job.FileFormat = d.Video_FileFormat;
    job.AudioVolume = d.Video_AudioVolume;
    job.VideoFilters = d.Video_VideoFilters;
    job.OptionLines = optionLines;
    return job;
}

TSelectedJob PickerView(const TJob& job)
{
    return {job.PresetKey, job.Options, job.Encoding, job.OutputName};
}

void TakePickerView(TJob& job, const TSelectedJob& view)
{
    job.PresetKey = view.PresetKey;
    job.Options = view.Options;
    job.Encoding = view.Encoding;
    // The path follows the name, so that the job is found by its output.
    if (view.OutputName != job.OutputName && !job.OutputPath.empty())
        job.OutputPath = platform::ExtractFileDir(job.OutputPath) + "/" + view.OutputName;
    job.OutputName = view.OutputName;
}

TInputOptions InputRecord(const TJob& job)
{
    TInputOptions input;
    input.FileName = job.InputFile;
    return input;
}

namespace {

std::string FormatDefaultAspect(int presetKey)
{
    const catalogue::TFormatOptions* options = catalogue::FindFormatOptions(presetKey);
    return options ? catalogue::AspectFromText(options->Defaults[catalogue::okAspect]) : std::string();
}

}  // namespace

TOutputOptions OutputRecord(const TJob& job)
{
    const TEncoding& e = job.Encoding;
    TOutputOptions o;
    o.FileName = job.OutputPath;
    o.FileExt = e.FileExt;
    o.FileFormat = job.FileFormat;
    o.AudioVolume = job.AudioVolume;
    o.VideoFilters = job.VideoFilters;
    o.VideoCodec = e.VideoCodec;
    o.AudioCodec = e.AudioCodec;
    o.AudioChannels = e.AudioChannels;
    o.VideoTag = e.VideoTag;
    o.FrameSize = e.FrameSize;
    o.VideoBitrate = e.VideoBitrate;  // the engine applies only rates above 0
    o.FrameRate = e.FrameRate;
    o.AudioBitrate = e.AudioBitrate == kRateNone || e.AudioBitrate == kRateAuto ? kRateUnset : e.AudioBitrate;
    o.AudioSampleRate = e.SampleRate;
    // The aspect a format starts with is the shape of the frame it makes
    // for its players, whatever the picture's; a job file keeps no more than
    // the value, so only another one counts as the user's for the picture.
    if (!e.Aspect.empty() && e.Aspect == FormatDefaultAspect(job.PresetKey))
        o.FrameShape = e.Aspect;
    else
        o.FrameAspectRatio = e.Aspect;
    o.DisableVideo = e.DisableVideo;
    o.TargetType = static_cast<TOptionTargetType>(e.Target);
    o.NormType = static_cast<TOptionNormType>(e.Norm);
    OverrideOutputOptions(o, job.OptionLines);
    // Whatever named the codec, libx264 takes its default preset and no tag.
    const bool x264 = o.VideoCodec == kX264;
    o.VideoPreset = x264 ? std::string(kX264Preset) : std::string();
    if (x264)
        o.VideoTag.clear();
    return o;
}

bool NeedsRun(const TJob& job)
{
    return job.Progress.State != rsFinished;
}

std::vector<TRunTask> BuildRunTasks(const TJobList& jobs, std::string_view outputFolder)
{
    std::vector<TRunTask> tasks;
    tasks.reserve(static_cast<size_t>(jobs.Count()));
    for (int row = 0; row < jobs.Count(); ++row) {
        const TJob& job = jobs.Job(row);
        if (NeedsRun(job))
            tasks.push_back({row, job.InputFile, InputRecord(job), std::string(outputFolder) + "/" + job.OutputName,
                             OutputRecord(job)});
    }
    return tasks;
}

void TakeProgress(TJob& job, const TProgressInfo& info)
{
    TJobProgress& p = job.Progress;
    p.State = rsConverting;
    p.Failure.clear();
    p.Reported = true;
    p.ReachedUs = info.CurrentDuration;
    p.TotalUs = info.TotalDuration;
    if (info.FPS > 0)
        p.Fps = info.FPS;
    p.WrittenBytes = info.CurrentSize;
}

void TakeEnd(TJob& job, bool finished)
{
    if (finished)
        job.Progress.State = rsFinished;
}

}  // namespace vexa::app
