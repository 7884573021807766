/*
 * Maps each job column to a caption, a width and a text function through one table in TJobColumn
 * order. The three public lookups all go through Column, which bounds-checks the index, so
 * anything outside 0 to kJobColumnCount-1 gives an empty caption, width 0 or empty text. Each text
 * function reads only the TJob it is given, so every call builds its cell text fresh from the
 * job's typed fields. Hidden columns (width 0) still give text.
 */
#include "jobs/job_columns.h"

#include "jobs/job_texts.h"
#include "platform/error.h"

#include <array>

namespace vexa::app {

namespace {

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// rsNone gives an empty cell, so a job not run this session shows nothing, while rsFinished and
// rsFailed show fixed texts whatever the reached time is. The trailing return covers a State that
// is none of the four enumerators, such as an integer cast into the enum.
std::string ProgressColumnText(const TJobProgress& p)
{
    switch (p.State) {
    case rsNone:
        return {};
    case rsConverting:
        return ProgressText(p.ReachedUs, p.TotalUs);
    case rsFinished:
        return "100%";
    case rsFailed:
        return "失败";
    }
    return {};
}

// Formatting throws vexa::Error when a position cannot be turned into text. Catching it here means
// one such job leaves this one cell empty instead of failing the whole row's text.
std::string OptionIndexText(const catalogue::TOptionPositions& positions)
{
    try {
        return catalogue::FormatOptionIndexString(positions);
    } catch (const Error&) {
        return {};  // a picker had no entry to give
    }
}

// text is a plain function pointer, so every lambda in kColumns must capture nothing. The task
// number column shows CheckTask plus one, so task 0 reads "1" and -1 (no task) reads empty.
struct TColumnInfo {
    std::string_view caption;
    int width;  // 0: not shown
    std::string (*text)(const TJob&);
};

// Column by column, in the order of TJobColumn.
const std::array<TColumnInfo, kJobColumnCount> kColumns = {{
    {"输入文件", 80, [](const TJob& j) { return j.InputFile; }},
    {"视频时间", 70, [](const TJob& j) { return j.DurationUs > 0 ? DurationTextUs(j.DurationUs) : "N/A"; }},
    {"文件大小", 70, [](const TJob& j) { return SizeText(j.InputBytes); }},
    {"输出文件", 80, [](const TJob& j) { return j.OutputName; }},
    {"转换进度", 70, [](const TJob& j) { return ProgressColumnText(j.Progress); }},
    {"", 0, [](const TJob& j) { return j.Progress.Fps > 0 ? Number(j.Progress.Fps) : std::string(); }},
    {"当前时间", 80,
     [](const TJob& j) { return j.Progress.Reported ? ReachedTimeText(j.Progress.ReachedUs) : std::string(); }},
    {"转换大小", 80,
     [](const TJob& j) { return j.Progress.Reported ? SizeText(j.Progress.WrittenBytes) : std::string(); }},
    {"视频序号", 0, [](const TJob& j) { return j.CheckTask >= 0 ? Number(j.CheckTask + 1) : std::string(); }},
    {"视频类别", 0, [](const TJob& j) { return Number(j.PresetKey); }},
    {"视频选项", 0, [](const TJob& j) { return OptionIndexText(j.Options); }},
    {"视频编码", 0, [](const TJob& j) { return j.Encoding.VideoCodec; }},
    {"音频编码", 0, [](const TJob& j) { return j.Encoding.AudioCodec; }},
    {"声音频道", 0, [](const TJob& j) { return Number(j.Encoding.AudioChannels); }},
    {"VideoTag", 0, [](const TJob& j) { return j.Encoding.VideoTag; }},
    {"FileExt", 0, [](const TJob& j) { return j.Encoding.FileExt; }},
    {"视频分辨率", 0, [](const TJob& j) { return j.Encoding.FrameSize; }},
    {"视频比特率", 0, [](const TJob& j) { return Number(j.Encoding.VideoBitrate); }},
    {"视频帧率", 0, [](const TJob& j) { return j.Encoding.FrameRate; }},
    {"音频比特率", 0, [](const TJob& j) { return Number(j.Encoding.AudioBitrate); }},
    {"音频采样率", 0, [](const TJob& j) { return Number(j.Encoding.SampleRate); }},
    {"视频缩放", 0, [](const TJob& j) { return j.Encoding.Aspect; }},
    {"视频能否", 0, [](const TJob& j) { return std::string(j.Encoding.DisableVideo ? "True" : "False"); }},
    {"TargetType", 0, [](const TJob& j) { return std::string(catalogue::DiscTargetText(j.Encoding.Target)); }},
    {"NormType", 0, [](const TJob& j) { return std::string(catalogue::DiscNormText(j.Encoding.Norm)); }},
}};

// The index is checked before the cast, so -1 or 25 gives null rather than reading past the array,
// and each caller turns null into its empty result.
const TColumnInfo* Column(int column)
{
    return column >= 0 && column < kJobColumnCount ? &kColumns[static_cast<size_t>(column)] : nullptr;
}

}  // namespace

std::string_view JobColumnCaption(int column)
{
    const TColumnInfo* c = Column(column);
    return c ? c->caption : std::string_view();
}

int JobColumnWidth(int column)
{
    const TColumnInfo* c = Column(column);
    return c ? c->width : 0;
}

std::string JobColumnText(const TJob& job, int column)
{
    const TColumnInfo* c = Column(column);
    return c ? c->text(job) : std::string();
}

}  // namespace vexa::app
